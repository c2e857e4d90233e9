"""Indefinite integration on a textbook suite, beside SymPy.

About 410 integrands of the kinds calculus textbooks and integral tables exercise, written out here by
chapter: rational functions, substitution, by parts, trig powers and products, rational functions of
sin and cos, hyperbolic functions, square roots of quadratics, binomial differentials, nested and
mixed radicals, log/exp compositions, inverse functions, parameters, and known non-elementary ones.

Each integrand is one line of Python over a namespace: the same text is evaluated once with SymPy's
constructors and once with quorvane's (integer literals become exact numbers on both sides; a
subexpression of literals only is folded to one rational). Every answer of either side is checked
the same way: the answer is read into SymPy, differentiated there, and compared with the integrand
at 30 digits at six points where the integrand is real (complex points when there are too few); a
RootSum is expanded over its numeric roots for the check. Symbols a, b have an unknown real sign
and are checked at values of both signs; A, B are positive. The machinery is shared with the
parameter-family bench in integrate_bench_kit.py.

A wrong answer is a bug. Our "no elementary antiderivative" verdict (E-INT-004) is right in the
non-elementary chapter and wrong wherever SymPy's checked answer uses no special function.

Both sides run in a pool of worker processes: ours under a wall budget, SymPy under an alarm, each
worker killed and replaced past a hard limit.

Run: PYTHONPATH=build/dev/python python3 bench/integrate_textbook_python.py [--sympy-cache FILE]
     [--declined] [--jobs N] [--only CHAPTER]
--sympy-cache keeps SymPy's outcomes in FILE (read when present, new integrands added).
Prints per chapter: verified %, declined (by code), non-elementary verdicts, wrong, time-outs,
unchecked, and the size grade (leaf count of ours within 2x of SymPy's, both verified); then the
slowest declines and, with --declined, every decline.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from integrate_bench_kit import main  # noqa: E402

CHAPTERS = {
    "rational": """
1/(x**2-1)
1/(x**2+x+1)
(2*x+3)/(x**2+2*x+5)
1/(x*(x+1)*(x+2))
(x**3+1)/(x**2-x)
1/(x**3+1)
x/(x**3-1)
1/(x**4+1)
1/(x**4-1)
1/(x*(x-1)**2)
(x+2)/(x**2*(x-1)**2)
1/(x**2+1)**2
x**3/(x**2+1)**2
1/(x**2+2*x+2)**2
x**2/((x**2+1)*(x**2+4))
1/(x*(x**2+1))
1/(x**2*(x**2+1))
(3*x**2+2*x+1)/((x+1)*(x**2+1))
x**5/(x**2-1)
1/(x**6-1)
1/(x**6+1)
1/(x**5-x)
(x**2+1)/(x**4+1)
(x**2-1)/(x**4+1)
1/(x**2+1)**3
x**3/(x**4+4)
1/(x**4+4)
(5*x-3)/(x**2-2*x-3)
(x**4+1)/(x**3+x)
1/(x**8-1)
x**7/(x**4+1)**2
1/(x**3-x**2-x+1)
(x+1)/(x**2+x+1)**2
1/(x**4+x**2+1)
(2*x**2-x+4)/(x**3+4*x)
1/(x*(x**4+1))
x**2/(x-1)**10
""",
    "substitution": """
cos(x)*exp(sin(x))
1/(x*log(x)**2)
x/sqrt(1-x**2)
x**2*(x**3+1)**5
x**2/(x**3+1)
exp(x)/(1+exp(2*x))
exp(2*x)/(1+exp(x))
sin(x)/cos(x)**3
sec(x)**2/(1+tan(x))
exp(sqrt(x))/sqrt(x)
sin(sqrt(x))/sqrt(x)
1/(x*sqrt(log(x)))
cos(x)/(1+sin(x)**2)
sin(x)/(1+cos(x))
sin(1/x)/x**2
x**3/(1+x**8)
(2*x+1)/(x**2+x+3)**2
1/(1+sqrt(x))
atan(x)/(1+x**2)
asin(x)/sqrt(1-x**2)
log(log(x))/x
exp(x+exp(x))
sin(2*x)/(1+sin(x)**2)
sqrt(x)/(1+x**3)
1/(sqrt(x)*(1+x))
tan(x)
cot(x)
sec(x)
csc(x)
(x+1)*(x**2+2*x+3)**(1/3)
cos(x)*sin(x)**(2/3)
exp(x)*sqrt(1+exp(x))
x/(x**2+1)**(5/2)
tan(x)**3*sec(x)**2
x*(1-x**2)**(7/3)
""",
    "by_parts": """
x**3*exp(-x)
x**3*sin(2*x)
log(x)**3
log(x)/x**2
sqrt(x)*log(x)
x*log(x)**2
exp(2*x)*cos(3*x)
exp(-x)*sin(2*x)
x*exp(x)*cos(x)
x**2*exp(x)*sin(x)
atan(x)
asin(x)
acos(x)
x**2*atan(x)
log(x**2+1)
x*log(x**2+1)
log(x+sqrt(x**2+1))
sin(log(x))
cos(log(x))
x*sec(x)**2
x*cosh(2*x)
x**5*exp(x**2)
x*2**x
log(1+x)/sqrt(1+x)
x*exp(x)/(1+x)**2
atan(sqrt(x))
x*tan(x)**2
(x*cos(x)-sin(x))/x**2
x**3*log(x)**2
x*sin(x)*cos(x)
x*sin(x)**2
exp(x)*sin(x)**2
log(x)/(x+1)**2
x*exp(-x)*sin(x)
exp(3*x)*x**4
""",
    "trig_powers": """
sin(x)**2*cos(x)**2
sin(x)**3*cos(x)**2
sin(x)**4*cos(x)**4
sin(x)**5*cos(x)**3
tan(x)**4
sec(x)**3
sec(x)**4
csc(x)**3
tan(x)*sec(x)**3
tan(x)**2*sec(x)**4
cot(x)**3
cot(x)**2*csc(x)**2
sin(3*x)*cos(5*x)
sin(2*x)*sin(4*x)
cos(x)*cos(2*x)*cos(3*x)
sin(x)**6
cos(x)**6
sin(x)**7*cos(x)**2
1/cos(x)**4
cos(x)**3/sin(x)**2
sin(x)**3/cos(x)**4
sqrt(sin(x))*cos(x)
sin(x)**2*tan(x)
1/(sin(x)*cos(x))
1/(sin(x)**2*cos(x)**2)
sin(x)**4
sin(x)*cos(x)**5
tan(x)**5
sec(x)**5
cos(x)**5/sin(x)
sin(x)**2/cos(x)
tan(x)**3*sec(x)**3
cos(x)**3*sin(x)**(1/2)
sin(x)**3*cos(x)**(-1/2)
sin(5*x)*sin(x)
""",
    "trig_rational": """
1/(1+cos(x))
1/(1-sin(x))
1/(2+cos(x))
1/(3+5*sin(x))
1/(5+3*cos(x))
1/(1+sin(x)+cos(x))
1/(sin(x)+cos(x))
1/(2+sin(x))
sin(x)/(1+sin(x))
cos(x)/(2-cos(x))
1/(3*sin(x)+4*cos(x))
1/(1+sin(x)**2)
1/(1+cos(x)**2)
1/(sin(x)**2+4*cos(x)**2)
sin(x)/(sin(x)+cos(x))
1/(1+tan(x))
tan(x)/(1+tan(x))
1/(2+tan(x))
cos(x)/(1+cos(x))
1/(sin(x)*(2+cos(x)))
(1+sin(x))/(1+cos(x))
1/(4-3*cos(x)**2)
1/(1-2*sin(x))
sin(x)*cos(x)/(sin(x)**4+cos(x)**4)
1/(sin(x)**4+cos(x)**4)
1/(3+cos(x)+2*sin(x))
sec(x)/(1+sec(x))
1/(cos(x)*(1+sin(x)))
(2-sin(x))/(2+cos(x))
cos(x)/(sin(x)**2-5*sin(x)+6)
sin(x)/(cos(x)**2+3*cos(x)+2)
1/(1+sin(x))**2
1/(2+cos(x))**2
sin(2*x)/(1+cos(x)**2)
1/(tan(x)+cot(x))
""",
    "hyperbolic": """
sinh(x)**3
tanh(x)
coth(x)
sech(x)
csch(x)
sinh(x)**2*cosh(x)**2
exp(x)*sinh(x)
sinh(2*x)*cosh(3*x)
1/(1+cosh(x))
1/(cosh(x)+sinh(x))
sinh(x)/(1+cosh(x))
tanh(x)**3
cosh(x)**3
asinh(x)
acosh(x)
atanh(x)
x*atanh(x)
1/(2+sinh(x))
sinh(x)**4
cosh(x)/(1+sinh(x)**2)
sinh(log(x))
sech(x)**3
tanh(x)*sech(x)**2
x*sinh(x)**2
exp(2*x)*cosh(x)
sinh(x)*sin(x)
1/(cosh(x)**2+1)
cosh(x)/sqrt(1+sinh(x)**2)
""",
    "sqrt_quadratic": """
sqrt(1-x**2)
sqrt(x**2+1)
x**2/sqrt(1-x**2)
x**2*sqrt(1-x**2)
sqrt(1-x**2)/x
sqrt(1-x**2)/x**2
1/(x*sqrt(x**2+1))
1/(x**2*sqrt(x**2+1))
1/(x*sqrt(x**2-1))
1/(x**2+1)**(3/2)
sqrt(x**2+2*x+5)
1/sqrt(x**2+2*x+5)
1/sqrt(2*x-x**2)
sqrt(2*x-x**2)
1/sqrt(3-2*x-x**2)
1/((x+1)*sqrt(x**2+1))
1/(x*sqrt(1-x**2))
1/(1+sqrt(x**2+1))
1/(x+sqrt(x**2+1))
1/(x+sqrt(x**2-x+1))
sqrt(x**2+1)/x
x*sqrt(x**2+2*x)
1/((x**2+1)*sqrt(x**2+2))
1/((2*x**2+1)*sqrt(x**2+1))
1/(x**2*sqrt(4-x**2))
(2*x+3)/sqrt(x**2+4*x+8)
sqrt((1+x)/(1-x))
1/sqrt(x*(1-x))
1/sqrt((x-1)*(x-2))
sqrt(x/(1-x))
sqrt(x**2-4)/x
(x+1)/sqrt(4*x**2+4*x+5)
x**2*sqrt(x**2+1)
1/(x**3*sqrt(x**2-1))
1/((x**2-1)*sqrt(x**2+1))
sqrt(x**2+6*x+10)/(x+3)
1/((x+2)*sqrt(x**2+4*x+3))
""",
    "binomial_differential": """
x**3*sqrt(1+x**2)
x**(1/3)*(1+x**(2/3))**(1/2)
1/(x**2*(1+x**2)**(3/2))
sqrt(x)/(1+x**(1/3))**2
1/(x**(1/2)*(1+x**(1/4))**3)
1/(x*(1+x**3)**(1/3))
1/(1+x**3)**(1/3)
x**5*(1+x**3)**(2/3)
(1+x**4)**(1/4)/x**2
1/(x**4*sqrt(1+x**2))
(1+x**(1/3))**(1/2)/x**(2/3)
1/(x*sqrt(1+x**5))
1/(1+x**4)**(1/4)
x**3/(1+x**2)**(1/3)
1/(x**2*(2+x**3)**(5/3))
x*(1+x**3)**(1/3)
1/(x**(1/2)*(1+x**(1/3)))
x**(-1/2)*(1+x**(1/4))**(1/3)
sqrt(1+x**4)/x**3
x**3*(1+x**2)**(1/4)
x**(-2/3)*(1+x**(1/3))**(-1)
1/(x**3*(1+x**3)**(1/3))
x**2*(1-x**3)**(1/2)
1/(x*(1+x**2)**(1/4))
""",
    "radicals": """
1/(sqrt(x)+x**(1/3))
sqrt(x)/(1+x**(1/4))
sqrt(1+sqrt(x))
1/sqrt(1+sqrt(x))
sqrt(1+sqrt(x))/sqrt(x)
1/(sqrt(x+1)+sqrt(x))
1/(sqrt(x+1)-sqrt(x-1))
sqrt(x)/(1+x)
1/((1+x)*sqrt(x))
(1+x)**(1/3)/x
1/(x*(1+x)**(1/3))
1/((x+1)**(1/2)+(x+1)**(1/3))
x**(1/3)/(1+sqrt(x))
sqrt((1-x)/(1+x))/x
1/(x+sqrt(x))
1/(1+x**(1/3))
x**(2/3)/(1+x)
1/(sqrt(x)*(1+x**(1/3)))
(x+1)/(x*sqrt(x-2))
1/(x*sqrt(x+1))
sqrt(x+1)/x
x/sqrt(x+1)
x*(2*x+1)**(1/3)
1/(1+sqrt(x+1))
1/((x-1)**(2/3)*(x+1)**(1/3))
sqrt(x)/(x**(3/4)+1)
x/(1+x**(1/3))**2
1/(sqrt(x)*sqrt(1+sqrt(x)))
sqrt(x+sqrt(x))/sqrt(x)
1/(x**(1/4)+1)/sqrt(x)
sqrt(2*x+1)/(x+1)
x**(1/5)/(1+x**(2/5))
""",
    "log_exp": """
exp(x)/(exp(2*x)-1)
1/(exp(x)+exp(-x))
1/(1+exp(-x))
sqrt(exp(x)-1)
1/sqrt(1+exp(x))
exp(2*x)/sqrt(exp(x)+1)
log(x)/(x*(1+log(x)))
1/(x*(1+log(x)**2))
log(1+x)/x**2
log(x)/(1+x)**2
log((x+1)/x)
exp(x)*(1/x-1/x**2)
exp(x)*(x-1)/x**2
x**x*(1+log(x))
exp(x)*(log(x)+1/x)
log(log(x))+1/log(x)
exp(x**2)*(1+2*x**2)
exp(-x)*log(1+exp(x))
1/(x*log(x)*log(log(x)))
exp(3*x)/(1+exp(x))
2**x*3**x
log(cos(x))*tan(x)
sin(x)*log(cos(x))
cos(x)*log(sin(x))
exp(x)/(exp(2*x)+2*exp(x)+2)
1/(exp(x)-1)
1/(1+exp(x))**2
x**2*log(x)**3
exp(2*x)*sin(exp(x))
log(sqrt(x)+1)
log(x**2+x+1)
x*exp(x**2)*log(1+exp(x**2))
log(1+x**2)/x**2
""",
    "inverse_functions": """
atan(x)/x**2
asin(x)/x**2
asin(x)**2
asin(sqrt(x))
atan(sqrt(x))/sqrt(x)
x*asin(x)/sqrt(1-x**2)
acos(x)/sqrt(1-x**2)
exp(atan(x))/(1+x**2)
atan(1/x)
x**3*atan(x)
asin(x)/(1-x**2)**(3/2)
asinh(x)/sqrt(1+x**2)
x*asinh(x)
acosh(x)/x**2
atan(x)/(1+x**2)**2
x*atan(x)/(1+x**2)**2
acos(x)**2
sqrt(1-x**2)*asin(x)
atan(x)*x**4
atanh(x)/(1-x**2)
acos(sqrt(x))
atan(2*x+1)
""",
    "parameters": """
1/(x**2+A**2)
1/(x**2-A**2)
1/(A**2-x**2)
1/sqrt(A**2-x**2)
sqrt(A**2-x**2)
sqrt(x**2+A**2)
1/sqrt(x**2+A**2)
1/(x*(A*x+B))
1/(A*x**2+B)
exp(a*x)*sin(b*x)
exp(a*x)*cos(b*x)
sin(a*x)*cos(b*x)
x**a*log(x)
1/(A**2*sin(x)**2+B**2*cos(x)**2)
sqrt(A*x+B)
x*sqrt(A*x+B)
1/(x*sqrt(A*x+B))
1/(x**2+a)
1/(x**2+a**2)
1/((x+a)*(x+b))
1/(x-a)**2
x/(x**2+a**2)**2
exp(-A*x)*x**2
sin(A*x)**3
1/(A+B*exp(x))
1/(exp(A*x)+1)
sinh(a*x)*cosh(b*x)
1/(x**4-A**4)
tan(A*x)
x*log(A*x)
atan(x/A)
1/(A+B*cos(x))
x**2/(A**2+x**2)
1/(x**2*(A**2+x**2))
1/(x*sqrt(x**2-A**2))
x**3*exp(A*x**2)
log(x)**2*x**a
""",
    "non_elementary": """
exp(x**2)
exp(-x**2)
sin(x)/x
cos(x)/x
exp(x)/x
1/log(x)
sqrt(1+x**3)
1/sqrt(1+x**3)
sin(x**2)
exp(exp(x))
x*tan(x)
log(x)/(1+x)
exp(-x)/x
sqrt(x)*(1+x)**(1/3)
atan(x)/x
1/sqrt(1-x**4)
x**x
sinh(x)/x
exp(x)*log(x)
sqrt(sin(x))
x**2/(1+x**4)**(1/4)
(1-x**2)**(1/3)
exp(-x**2)*x**2
log(sin(x))
"""}


if __name__ == "__main__":
    main(CHAPTERS, "textbook", non_elementary_chapter="non_elementary")
