/*
 * Tests multiprecision special functions against independent references: MPFR's own eint, long
 * decimal constants, the inverse relation w·e^w and identities such as ψ1(1) = π²/6. Results come
 * in three shapes, and each is judged in its own way. Midpoint and radius pairs must hold the
 * reference and also be narrow, Lambert W gives a lower and an upper end that are checked by the
 * inverse, and trigamma gives a bare value that is held to a relative error. Points at poles,
 * outside the domain or beyond a series' reach must yield an empty result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "validated/arbprec/exp_integral.hpp"
#include "validated/arbprec/fresnel.hpp"
#include "validated/arbprec/lambert_trigamma.hpp"

using namespace quorvane;

namespace {

// 400 bits are about 120 decimal digits, well above the 300 bits asked of any result here, so the
// error of a reference does not decide a comparison.
constexpr mpfr_prec_t kHigh = 400;

// Parsing at 400 bits avoids going through a double, which would spoil the constants after about
// 16 digits.
Mpfr high(const char* decimal) {
  Mpfr v(kHigh);
  mpfr_set_str(v.get(), decimal, 10, MPFR_RNDN);
  return v;
}

// At the default 53 bits the double is held exactly.
Mpfr dbl(double d, mpfr_prec_t p = 53) {
  Mpfr v(p);
  mpfr_set_d(v.get(), d, MPFR_RNDN);
  return v;
}

// |mid - ref| <= rad, and the radius is no wider than `slack` bits below the value's scale.
::testing::AssertionResult encloses(mpfr_srcptr mid, mpfr_srcptr rad, mpfr_srcptr ref, uint32_t p, int slack = 12) {
  Mpfr d(kHigh + 64), scale(kHigh);
  mpfr_sub(d.get(), mid, ref, MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  if (mpfr_cmp(d.get(), rad) > 0)
    return ::testing::AssertionFailure() << "error " << mpfr_get_d(d.get(), MPFR_RNDN) << " exceeds radius "
                                         << mpfr_get_d(rad, MPFR_RNDN);
  mpfr_abs(scale.get(), ref, MPFR_RNDN);
  // Values below 1 are measured against 1, so near a zero of the function the width limit is
  // absolute instead of relative.
  if (mpfr_cmp_ui(scale.get(), 1) < 0) mpfr_set_ui(scale.get(), 1, MPFR_RNDN);
  // With p = 53 and slack 12, a value of size up to 1 may have a radius of at most 2^-41.
  mpfr_div_2si(scale.get(), scale.get(), long(p) - slack, MPFR_RNDN);
  if (mpfr_cmp(rad, scale.get()) > 0)
    return ::testing::AssertionFailure() << "radius " << mpfr_get_d(rad, MPFR_RNDN) << " too wide at p = " << p;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult encloses(const MidRad& v, mpfr_srcptr ref, uint32_t p, int slack = 12) {
  return encloses(v.mid.get(), v.rad.get(), ref, p, slack);
}

TEST(ExpIntegralSeries, EiAgainstMpfrEint) {
  // The long decimal lies next to the zero of Ei; the other points cover both signs, from tiny to
  // large.
  for (double x : {-700.0, -40.0, -3.0, -1.0, -1e-5, 1e-7, 0.37250741078136663, 1.0, 10.0, 50.0, 300.0})
    for (uint32_t p : {53u, 128u, 300u}) {
      Mpfr in = dbl(x), ref(kHigh);
      mpfr_eint(ref.get(), in.get(), MPFR_RNDN);
      // The argument always has 53 bits while the result is asked at up to 300, so the evaluation
      // cannot take its working precision from the input.
      auto v = exp_integral_series_mpfr(ExpIntegralKind::Ei, in.get(), p);
      ASSERT_TRUE(v) << x;
      // Next to the zero of Ei the radius is set by the terms, not the value.
      EXPECT_TRUE(encloses(*v, ref.get(), p, x > 0.3 && x < 0.4 ? 64 : 12)) << "x = " << x << ", p = " << p;
    }
}

TEST(ExpIntegralSeries, TrigonometricAndHyperbolicAgainstReferences) {
  // A null reference marks a function that must give no result at that point.
  struct Row { const char* x; const char* si; const char* ci; const char* shi; const char* chi; };
  // Shi and Chi differ by E1(x), which at 37.5 is about 1.3e-18 beside values of 2.6e14. That is
  // invisible at 53 bits, so there the 200-bit run is what tells the two apart.
  const Row rows[] = {
      {"0.25", "0.24913357031975716409540256648702237413076639265172145836114969506235708578468517516569366225946112916300018657", "-0.8246630625809456530858650345190850733960949224566059347682517446693093913051280769434625217991471299749190892", "0.25086968489091223250145315474898454501546661230834574544409355222133473153910215327412562186751277901592766618", "-0.79341294955282596203498500648329770687606176243645697319104691570663361659310084511302841462897953225804963685"},
      {"1", "0.9460830703671830149413533138231796578123379547381117904714547735666870365407979180887021330817407112150239854", "0.33740392290096813466264620388915076999757803258573189480131854243613033002505605289684818309732299460494805268", "1.057250875375728514571842354895877959024053937569807899612103522478041266546472849135555480580638103463284665", "0.83786694098020824089467857943575630999300664416289969203412490940447256798733130441334522954550085350852643034"},
      {"10", "1.6583475942188740493309718793896724806302543483095798421957226946609595657845719066473114351549306185244977166", "-0.045456433004455372634532829952627852887646957957316886930566987887864718049501488937550371665018433722593272898", "1246.1144901994233444118822107006923296339137428886162139038591998826684622783748361870170162590515986900807228", "1246.1144860424544147265579332978325193557333585423261314843260672550727651505126079909289803975799669148027018"},
      {"37.5", "1.5448334540038942671914270471229239301108076614703575882824038782277768245223445242034770612723584201250608382", "-0.0059613240546216416121330180031155234016828940977466758685278107155840085263246966268586760480849828972792976344", "264890558521273.6101128991303986868257765382251640602235456486517905256860740639076596725709528461659837356673", "264890558521273.61011289913039868548061181768266568544649370799957460286702236334102751288397216632636503879499"},
      {"-3", "-1.8486525279994682563977302511119732451645127303094656949797230724356059127185150200491817881261735061265410859", nullptr, "-4.9734404758598067977104183825227051429695653285339028604350165481916776968834963531245002389522016892288173126", nullptr},
      {"-40", "-1.5869851193547845067756659620146420461393778848523500710367409159560503956322749570992549710369555084032340189", nullptr, "-3019859131805620.7891796157092553456986901073651978726762397924657591951987604913674108661105602668470085782885", nullptr}};
  for (const Row& r : rows) {
    Mpfr x = high(r.x);
    struct K { ExpIntegralKind kind; const char* ref; };
    // Each kind is paired with its own column, so one loop covers the four functions at both
    // precisions.
    for (K k : {K{ExpIntegralKind::Si, r.si}, {ExpIntegralKind::Ci, r.ci}, {ExpIntegralKind::Shi, r.shi},
                {ExpIntegralKind::Chi, r.chi}})
      for (uint32_t p : {53u, 200u}) {
        auto v = exp_integral_series_mpfr(k.kind, x.get(), p);
        if (!k.ref) {
          EXPECT_FALSE(v) << r.x;  // Ci and Chi are not real at negative points
          continue;
        }
        ASSERT_TRUE(v) << r.x;
        EXPECT_TRUE(encloses(*v, high(k.ref).get(), p)) << "x = " << r.x << " kind " << int(k.kind) << " p " << p;
      }
  }
}

TEST(ExpIntegralSeries, SpecialPointsAndLimits) {
  Mpfr zero = dbl(0.0);
  auto si0 = exp_integral_series_mpfr(ExpIntegralKind::Si, zero.get(), 64);
  ASSERT_TRUE(si0);
  // Si(0) = 0 is returned exactly, with radius 0.
  EXPECT_TRUE(mpfr_zero_p(si0->mid.get()) && mpfr_zero_p(si0->rad.get()));
  // These three have a logarithmic singularity at 0 and must refuse it.
  for (auto k : {ExpIntegralKind::Ei, ExpIntegralKind::Ci, ExpIntegralKind::Chi})
    EXPECT_FALSE(exp_integral_series_mpfr(k, zero.get(), 64));
  // Terms of the Si series grow to roughly e^x while the sum stays near π/2, so the bits lost to
  // cancellation grow with x: about 2160 at 1500, but about 1440 at 1000.
  EXPECT_FALSE(exp_integral_series_mpfr(ExpIntegralKind::Si, dbl(1500).get(), 53));  // past 2048 guard bits
  EXPECT_TRUE(exp_integral_series_mpfr(ExpIntegralKind::Si, dbl(1000).get(), 53));
  // NaN and infinite arguments are refused rather than passed through.
  EXPECT_FALSE(exp_integral_series_mpfr(ExpIntegralKind::Ei, dbl(NAN).get(), 53));
  EXPECT_FALSE(exp_integral_series_mpfr(ExpIntegralKind::Shi, dbl(INFINITY).get(), 53));
  EXPECT_FALSE(exp_integral_series_mpfr(ExpIntegralKind::Shi, dbl(3000).get(), 53));  // 4096 terms do not reach
  // A 200-bit point keeps all its bits even at a 53-bit result.
  Mpfr fine = high("0.1000000000000000000000000000000000000000000001");
  Mpfr ref(kHigh);
  mpfr_eint(ref.get(), fine.get(), MPFR_RNDN);
  EXPECT_TRUE(encloses(*exp_integral_series_mpfr(ExpIntegralKind::Ei, fine.get(), 53), ref.get(), 53));
}

TEST(LiSeries, EnclosesEiOfLog) {
  // Arguments held at 53 bits while the result is asked at 200: the logarithm
  // must be taken at the result's precision, not at the argument's.
  for (double x : {0.1, 0.5, 2.0, 3.7, 1e10})
    for (uint32_t p : {53u, 200u}) {
      Mpfr in = dbl(x), l(kHigh), ref(kHigh);
      // The reference uses li(x) = Ei(ln x) with the logarithm taken at 400 bits.
      mpfr_log(l.get(), in.get(), MPFR_RNDN);
      mpfr_eint(ref.get(), l.get(), MPFR_RNDN);
      auto v = li_series_mpfr(in.get(), p);
      ASSERT_TRUE(v) << x;
      EXPECT_TRUE(encloses(*v, ref.get(), p)) << "x = " << x << ", p = " << p;
    }
  // At 1 the logarithm is 0, the pole of Ei; below 0 there is no real logarithm.
  EXPECT_FALSE(li_series_mpfr(dbl(1.0).get(), 64));
  EXPECT_FALSE(li_series_mpfr(dbl(-1.0).get(), 64));
  // ln 0 does not exist, but li tends to 0 there, and the function returns that limit as an exact
  // 0.
  auto z = li_series_mpfr(dbl(0.0).get(), 64);
  ASSERT_TRUE(z);
  EXPECT_TRUE(mpfr_zero_p(z->mid.get()) && mpfr_zero_p(z->rad.get()));
  EXPECT_NEAR(mpfr_get_d(li_series_mpfr(dbl(2.0).get(), 64)->mid.get(), MPFR_RNDN), 1.04516378011749, 1e-13);
}

// w·e^w at high precision, to check a bracket end from outside the code under test.
Mpfr w_exp_w(mpfr_srcptr w) {
  // 200 bits beyond the other references keep the rounding of e^w and of the product far below the
  // width of the tested brackets.
  Mpfr e(kHigh + 200), out(kHigh + 200);
  mpfr_exp(e.get(), w, MPFR_RNDN);
  mpfr_mul(out.get(), e.get(), w, MPFR_RNDN);
  return out;
}

TEST(LambertWMpfr, BracketsAreCertifiedAndNarrow) {
  // The first two arguments lie just above -1/e ≈ -0.367879441171442, where W has infinite slope
  // and a bracket is hardest to keep narrow; 1e400 is beyond the range of a double.
  for (const char* xs : {"-0.36787944117144", "-0.3678", "-0.2", "1e-30", "1", "2.718281828459045", "10", "1e8",
                         "1e400"})
    for (uint32_t p : {53u, 128u, 300u}) {
      Mpfr x = high(xs);
      auto b = lambert_w_mpfr(x.get(), p);
      ASSERT_TRUE(b) << xs;
      // w·e^w increases for w >= -1, so a lower end mapping to at most x and an upper end mapping
      // to at least x prove that W(x) lies between them.
      EXPECT_LE(mpfr_cmp(w_exp_w(b->first.get()).get(), x.get()), 0) << xs;
      EXPECT_GE(mpfr_cmp(w_exp_w(b->second.get()).get(), x.get()), 0) << xs;
      Mpfr width(kHigh);
      mpfr_sub(width.get(), b->second.get(), b->first.get(), MPFR_RNDU);
      Mpfr scale(kHigh);
      mpfr_abs(scale.get(), b->second.get(), MPFR_RNDU);
      mpfr_add_ui(scale.get(), scale.get(), 1, MPFR_RNDU);
      // The permitted width is (|hi| + 1)·2^(4-p), relative for large values and absolute near 0.
      mpfr_div_2ui(scale.get(), scale.get(), p - 4, MPFR_RNDU);
      EXPECT_LE(mpfr_cmp(width.get(), scale.get()), 0) << xs << " at " << p;
    }
  auto z = lambert_w_mpfr(dbl(0.0).get(), 128);
  ASSERT_TRUE(z);
  // At x = 0 the bracket is not collapsed to the exact answer: its ends lie strictly on either
  // side of 0.
  EXPECT_LT(mpfr_sgn(z->first.get()), 0);
  EXPECT_GT(mpfr_sgn(z->second.get()), 0);
  // An exponent of at most -186 means the upper end is below 2^-186, much finer than the 128 bits
  // asked for.
  EXPECT_LE(mpfr_get_exp(z->second.get()), -186);
  auto one = lambert_w_mpfr(dbl(1.0).get(), 128);
  // W(1), the solution of w·e^w = 1.
  Mpfr w1 = high("0.56714329040978387299996866221035554975381578718651250813513107922304579308668456669321944696");
  EXPECT_LE(mpfr_cmp(one->first.get(), w1.get()), 0);
  EXPECT_GE(mpfr_cmp(one->second.get(), w1.get()), 0);
  // -0.5 is below -1/e, where W has no real value.
  EXPECT_FALSE(lambert_w_mpfr(dbl(-0.5).get(), 64));
  EXPECT_EQ(lambert_w_branch_point_error().message(),
            "domain violation on the box: lambert_w of an argument whose enclosure reaches -1/e or below (the "
            "principal branch has a branch point there, where every derivative is unbounded)");
  EXPECT_EQ(lambert_w_branch_point_error().code(), "E-VALIDATED-003");
  EXPECT_FALSE(lambert_w_mpfr(dbl(NAN).get(), 64));
  EXPECT_FALSE(lambert_w_mpfr(dbl(INFINITY).get(), 64));
}

TEST(Trigamma, AgainstReferencesAndIdentities) {
  struct Row { const char* x; const char* ref; };
  for (Row r : {Row{"0.001", "1000001.6425331958689780329775029123704682185000113199948801456063273728145761033124064301504022540875843572774"},
                {"0.75", "2.5418796476716064983976628804170782491205044129874135522813644192459406642091670871669213003096313818354305328"},
                {"3.25", "0.35979829030957987507378825513769315730936353729663683634780346899661811643171253463909464292994221761509043053"},
                {"1000.5", "0.00099999991666669583331026789021569820016505589556138703692018474656439713250413203756007730677002903179405305321"},
                {"-2.5", "9.5392466449891237538616899443825200121012941480648397576511191325544668556540470659453311463037205603564574013"},
                {"-0.001", "1000001.6473414317770505514734220130364850781761389730184054480596987549302737543476632614112726277366012353315"}})
    for (mpfr_prec_t p : {53, 128, 256}) {
      Mpfr x(p);
      // The argument is rounded to p bits here, and the result comes back at that same precision.
      mpfr_set_str(x.get(), r.x, 10, MPFR_RNDN);
      Mpfr xh(kHigh);
      // A wide copy of the rounded argument, used below to see whether the decimal was
      // representable at all.
      mpfr_set(xh.get(), x.get(), MPFR_RNDN);
      auto v = trigamma_mpfr(x.get());
      ASSERT_TRUE(v) << r.x;
      EXPECT_EQ(mpfr_get_prec(v->get()), p);
      // The decimal point differs from the p-bit one by at most half an ulp;
      // allow for that and a few ulps of the result.
      Mpfr d(kHigh), ref = high(r.ref);
      mpfr_sub(d.get(), v->get(), ref.get(), MPFR_RNDN);
      mpfr_div(d.get(), d.get(), ref.get(), MPFR_RNDN);
      double rel = std::fabs(mpfr_get_d(d.get(), MPFR_RNDN));
      // The base tolerance is 2^(3-p), or 2^-50 for a double. Near the pole at 0, ψ1 behaves like
      // 1/x^2, which doubles a relative error of the argument, so ±0.001 gets four times as much.
      double tol = std::ldexp(1.0, -int(p) + 3) * (std::strcmp(r.x, "0.001") == 0 || std::strcmp(r.x, "-0.001") == 0 ? 4 : 1);
      // 0.75, 3.25, 1000.5 and -2.5 are dyadic and get no extra; ±0.001 is rounded at every p and
      // ends with 5·2^(3-p).
      if (mpfr_cmp(xh.get(), high(r.x).get()) != 0) tol += std::ldexp(1.0, -int(p) + 3);
      EXPECT_LE(rel, tol) << r.x << " at " << p;
    }
  Mpfr one(200);
  mpfr_set_ui(one.get(), 1, MPFR_RNDN);
  Mpfr pi2(200);
  mpfr_const_pi(pi2.get(), MPFR_RNDN);
  mpfr_sqr(pi2.get(), pi2.get(), MPFR_RNDN);
  mpfr_div_ui(pi2.get(), pi2.get(), 6, MPFR_RNDN);
  auto z2 = trigamma_mpfr(one.get());
  // The variable that held the argument 1 is reused for the difference, so the call above has to
  // come first.
  mpfr_sub(one.get(), z2->get(), pi2.get(), MPFR_RNDN);
  EXPECT_LE(mpfr_get_exp(one.get()), -196);  // ψ1(1) = π²/6
  EXPECT_NEAR(*trigamma_f64(-0.5), 8.934802200544679, 2e-15);  // π²/2 + 4
  // Zero and the negative integers are poles.
  for (double pole : {0.0, -2.0, -1e6}) EXPECT_FALSE(trigamma_f64(pole)) << pole;
  EXPECT_FALSE(trigamma_f64(INFINITY));
  EXPECT_FALSE(trigamma_f64(NAN));
  EXPECT_EQ(trigamma_f64(1.0), 1.6449340668482264);
}

TEST(Fresnel, BallsEncloseReferences) {
  struct Row { const char* x; const char* s; const char* c; };
  // The values follow the convention with sin(πt²/2) and cos(πt²/2), so both functions tend to
  // 1/2: at x = 100, S falls short of it by about 1/(πx) ≈ 0.00318. The last row checks a negative
  // argument.
  const Row rows[] = {
      {"0.5", "0.064732432859999277611480512230614767650725918493512492787588945648286897673921975899439341222142050580878463636", "0.49234422587144639287884366515668163776609514577150125329465261931910767959839458141650270471480930552391992613"},
      {"1", "0.43825914739035476607675669662515263749378657245241656733440732626580593821129987717346067414115484567878369521", "0.77989340037682282947420641365269013663062570813632096010313358317807176097910889010877870730527852815898902782"},
      {"3", "0.4963129989673750360976122652991121038564670345832411060867864797255800015977318607582479312692337429902131999", "0.60572078929768562955616107428715469714522411993832423858184623016499697056189149678166239165368593355700407089"},
      {"5.9", "0.51633069150415376582218112141005666865800089631851968538909698916523057677008884584205403775488263119647053035", "0.44859195316983010301772155504331090249817079973735835855236358773258698911473892769125968272756066120997762013"},
      {"6", "0.44696076123693027762392028784077891910624554708315312849579669232933130139421817646459773209617829478094693489", "0.49953146785550112018827990327113522776270895305321653521392982303124019692992183135469610240649357019367191134"},
      {"6.5", "0.54537645524323358023302547625172788267663245821676995122177780094275948487326892238059503865445020326665408657", "0.48160345989096403455552409694360703874505971511219551336331800278012246179020993362364567917130726854774474722"},
      {"10", "0.46816997858488224040335111081044694605384272455583027992700622717698169897037026421342963398652423588646529447", "0.49989869420551572361415184773562111439234684022626265720746740934653117727770515015071479411288945466718623411"},
      {"100", "0.49681690114783755327146702338445210837925320790448696625384201620985136724308353208767583752227510390839861873", "0.49999989867881789755946846352583063204429340650404677429280312720847477842797295963762800958427976714320408369"},
      {"1000000", "0.49999968169011381620932846223257000957457552954826178490205301321048559758888439711742550851189764076736174021", "0.4999999999999999998986788163576622285561206907800061813606690626185195053425385151030498012886419832912381839"},
      {"-2", "-0.34341567836369824219530081595806845688654181220252476757926892044947672266358447440992554276283997258975270051", "-0.48825340607534075450022350335726103768836715450921538294759644265527508213541958489766603602660225990253368659"}};
  for (const Row& r : rows)
    for (uint32_t p : {53u, 200u}) {
      Mpfr x = high(r.x);
      auto b = fresnel_mpfr(x.get(), p);
      ASSERT_TRUE(b) << r.x;
      // The first ball of the pair is S and the second is C.
      EXPECT_TRUE(encloses(b->first.mid.get(), b->first.rad.get(), high(r.s).get(), p)) << "S " << r.x << " p " << p;
      EXPECT_TRUE(encloses(b->second.mid.get(), b->second.rad.get(), high(r.c).get(), p)) << "C " << r.x << " p " << p;
    }
}

TEST(Fresnel, ZeroSymmetryAndDoubles) {
  auto z = fresnel_mpfr(dbl(0.0).get(), 64);
  ASSERT_TRUE(z);
  EXPECT_TRUE(mpfr_zero_p(z->first.mid.get()) && mpfr_zero_p(z->second.mid.get()));
  // The midpoints at 0 are exact, but a radius is still allowed: at p = 64 an exponent of at most
  // -125 keeps it below 2^-125.
  EXPECT_LE(mpfr_get_exp(z->first.rad.get()), -64 - 64 + 3);
  for (double x : {0.75, 4.0, 12.0}) {
    auto pos = fresnel_mpfr(dbl(x).get(), 80), neg = fresnel_mpfr(dbl(-x).get(), 80);
    // S and C are odd, and here that must hold bit for bit: equal magnitudes, opposite signs and
    // the same radius, not merely overlapping balls.
    EXPECT_EQ(mpfr_cmpabs(pos->first.mid.get(), neg->first.mid.get()), 0);
    EXPECT_EQ(mpfr_sgn(pos->first.mid.get()), -mpfr_sgn(neg->first.mid.get()));
    EXPECT_EQ(mpfr_cmp(pos->second.rad.get(), neg->second.rad.get()), 0);
  }
  auto f1 = fresnel_f64(1.0);
  ASSERT_TRUE(f1);
  // Both tolerances are just over two units in the last place: 2·2^-54 ≈ 1.11e-16 near 0.44 and
  // 2·2^-53 ≈ 2.22e-16 near 0.78.
  EXPECT_NEAR(f1->first, 0.4382591473903548, 1.2e-16);
  EXPECT_NEAR(f1->second, 0.7798934003768228, 2.3e-16);
  EXPECT_FALSE(fresnel_f64(NAN));
  // Infinity is refused even though S and C have finite limits there.
  EXPECT_FALSE(fresnel_f64(-INFINITY));
}

TEST(Fresnel, ErrorBallRoundsOutward) {
  Mpfr v = high("0.1"), e = dbl(0.0);
  // The supplied error is 0, so the radius has to come entirely from rounding 0.1 to 24 bits; it
  // must strictly exceed that rounding error.
  ArbBall b = float_error_ball(v.get(), e.get(), 24);
  Mpfr d(kHigh);
  mpfr_sub(d.get(), v.get(), b.mid.get(), MPFR_RNDN);
  mpfr_abs(d.get(), d.get(), MPFR_RNDN);
  EXPECT_GT(mpfr_cmp(b.rad.get(), d.get()), 0);
}

}  // namespace
