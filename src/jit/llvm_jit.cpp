// Native compilation on LLVM's ORC JIT. The only file that sees LLVM: one
// process-wide LLJIT created on first use, one resource tracker per compiled
// function (dropping it frees the code), IR from IRBuilder, the O2 pipeline.
// The host functions are absolute symbols the code calls by name; the
// optimiser knows nothing about them, so it never swaps them for intrinsics.
// No fast-math flags and no FMA contraction: + - * / round as the interpreter's.
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/IRBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Passes/PassBuilder.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Target/TargetMachine.h>

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <atomic>
#include <optional>

#include "eval/float_eval.hpp"
#include "jit/host_math.hpp"
#include "jit/native.hpp"
#include "kernel/children.hpp"
#include "kernel/eval_const.hpp"

namespace quorvane {

namespace {

JitError jit_error(JitError::Kind k, std::string text) { return JitError{k, std::move(text)}; }

// Takes the error by value, since an llvm::Error must be consumed before it is destroyed; toString
// does that.
std::string error_text(llvm::Error e) { return llvm::toString(std::move(e)); }

// The process-wide JIT. Never destroyed: compiled functions may be released
// during interpreter shutdown, after static destructors would have run.
struct Jit {
  // Null whenever init_error is set, so init_error has to be tested before this is used.
  std::unique_ptr<llvm::orc::LLJIT> lljit;
  // Kept so that each compilation can create a target machine of its own for the optimiser.
  std::optional<llvm::orc::JITTargetMachineBuilder> machine;
  std::optional<JitError> init_error;
  // Atomic because several threads may compile at once; the number only has to be unique.
  std::atomic<uint64_t> next_id{0};
};

// The static's initialiser runs once even when threads race to it. A failed start is kept in
// init_error and reported to each later compilation, not tried again.
Jit& jit() {
  static Jit* instance = [] {
    auto* j = new Jit;
    // The host target and its assembly printer must be registered before a target machine for it
    // can be made and emit code.
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    auto jtmb = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!jtmb) {
      j->init_error = jit_error(JitError::Kind::Init, "host target: " + error_text(jtmb.takeError()));
      return j;
    }
    jtmb->setCodeGenOptLevel(llvm::CodeGenOptLevel::Aggressive);
    // A fused a*b + c rounds once where the interpreter rounds twice, which could change the last
    // bit.
    jtmb->getOptions().AllowFPOpFusion = llvm::FPOpFusion::Strict;
    // Copied here because the next statement moves the builder away.
    j->machine = *jtmb;
    auto built = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(std::move(*jtmb)).create();
    if (!built) {
      j->init_error = jit_error(JitError::Kind::Init, "JIT: " + error_text(built.takeError()));
      return j;
    }
    j->lljit = std::move(*built);
    llvm::orc::SymbolMap symbols;
    // Mangling adds the platform's symbol prefix, such as the underscore on macOS, so that the
    // names match the references in compiled modules.
    for (const HostFunction& h : host_functions())
      symbols[j->lljit->mangleAndIntern(h.symbol)] = {
          llvm::orc::ExecutorAddr::fromPtr(h.address), llvm::JITSymbolFlags::Exported | llvm::JITSymbolFlags::Callable};
    if (auto e = j->lljit->getMainJITDylib().define(llvm::orc::absoluteSymbols(std::move(symbols)))) {
      j->init_error = jit_error(JitError::Kind::Init, "host symbols: " + error_text(std::move(e)));
      // Drops the JIT that lacks its host symbols, keeping lljit null whenever there is an error.
      j->lljit.reset();
    }
    return j;
  }();
  return *instance;
}

// Owns the machine code of one compilation. The entry pointers in a NativeCode are valid only
// while this object lives.
class LlvmModule final : public NativeModule {
 public:
  explicit LlvmModule(llvm::orc::ResourceTrackerSP tracker) : tracker_(std::move(tracker)) {}
  ~LlvmModule() override {
    // A destructor cannot report a failure, and an unhandled llvm::Error aborts in checked builds,
    // so it is consumed.
    if (auto e = tracker_->remove()) llvm::consumeError(std::move(e));
  }

 private:
  llvm::orc::ResourceTrackerSP tracker_;
};

// Where the emitter finds input i: at inputs[i*n_points + point].
struct InputAccess {
  llvm::Value* inputs;
  llvm::Value* point;
  llvm::Value* n_points;
};

// Writes the arithmetic of an expression at the builder's current position. emit loads the inputs
// and then lowers the nodes, children first, so lower finds its operands in values_. The imports
// must stand in the order of host_functions(), because one index serves both.
class Emitter {
 public:
  Emitter(llvm::IRBuilder<>& b, NodeLookup node, std::span<llvm::Function* const> imports)
      : b_(b), node_(node), imports_(imports) {}

  std::expected<llvm::Value*, JitError> emit(ExprId root, std::span<const ExprId> inputs, const InputAccess& at) {
    // Values belong to the function they were emitted in, so none may carry over from an earlier
    // call.
    values_.clear();
    llvm::Type* f64 = b_.getDoubleTy();
    for (size_t i = 0; i < inputs.size(); ++i) {
      // With 10 points, input 2 at point 3 is element 2 * 10 + 3 = 23.
      llvm::Value* index = b_.CreateAdd(b_.CreateMul(b_.getInt64(i), at.n_points), at.point);
      llvm::Value* address = b_.CreateGEP(f64, at.inputs, index);
      // A repeated input keeps its last load, matching the bindings of the interpreter.
      values_.insert_or_assign(inputs[i], b_.CreateAlignedLoad(f64, address, llvm::Align(8)));
    }
    const std::vector<ExprId> order = post_order(root, node_);
    size_t operations = 0;
    // A node costs one plus its operands, so a sum of three terms counts 4. This bounds wide sums
    // as well as deep expressions, before any of their arithmetic is emitted.
    for (ExprId id : order) operations += 1 + children(node_(id), Children::Operands).size();
    if (operations > kMaxNativeOperations)
      return std::unexpected(jit_error(JitError::Kind::CompileFailed,
                                       fmt::format("{} operations: past the size native code is made for", operations)));
    for (ExprId id : order) {
      // Inputs already have their loads and are not lowered, so a Symbol that does reach lower is
      // unbound.
      if (values_.contains(id)) continue;
      auto v = lower(id);
      if (!v) return v;
      values_.emplace(id, *v);
    }
    auto it = values_.find(root);
    if (it == values_.end()) return std::unexpected(jit_error(JitError::Kind::CompileFailed, "root node not emitted"));
    return it->second;
  }

 private:
  std::expected<llvm::Value*, JitError> operand(ExprId id, const char* what) {
    auto it = values_.find(id);
    if (it == values_.end()) return std::unexpected(jit_error(JitError::Kind::CompileFailed, what));
    return it->second;
  }

  // Computes one node from operands that are already in values_. An error here ends the whole
  // compilation, and compile_with_options or prepare_batch then stays with the interpreter.
  std::expected<llvm::Value*, JitError> lower(ExprId id) {
    const ExprData& d = node_(id);
    switch (kind_of(d)) {
      case NodeKind::Symbol:
        return std::unexpected(jit_error(JitError::Kind::UnsupportedNode,
                                         fmt::format("unbound symbol '{}'", std::get<node::Symbol>(d).name)));
      case NodeKind::Integer:
      case NodeKind::Rational:
      case NodeKind::Float: return llvm::ConstantFP::get(b_.getDoubleTy(), *number_to_f64(d));
      case NodeKind::Add:
      case NodeKind::Mul: {
        const bool is_add = kind_of(d) == NodeKind::Add;
        const auto& kids = is_add ? std::get<node::Add>(d).children : std::get<node::Mul>(d).children;
        // The fold runs left to right from the identity, as floating-point results depend on
        // order. An empty sum is 0.0, an empty product 1.0, and a sum of just -0.0 becomes 0.0.
        llvm::Value* acc = llvm::ConstantFP::get(b_.getDoubleTy(), is_add ? 0.0 : 1.0);
        for (ExprId c : kids) {
          auto v = operand(c, is_add ? "missing Add child" : "missing Mul child");
          if (!v) return v;
          acc = is_add ? b_.CreateFAdd(acc, *v) : b_.CreateFMul(acc, *v);
        }
        return acc;
      }
      case NodeKind::Pow: {
        const auto& p = std::get<node::Pow>(d);
        auto base = operand(p.base, "missing Pow base");
        if (!base) return base;
        auto exp = operand(p.exp, "missing Pow exp");
        if (!exp) return exp;
        // As the evaluator computes them: -1, 2 and 3 by division and products.
        if (auto small = small_integer_exponent(&node_(p.exp))) {
          // The default case is the exponent 3, computed as (x*x)*x; another grouping or a call to
          // pow could round differently.
          switch (*small) {
            case -1: return b_.CreateFDiv(llvm::ConstantFP::get(b_.getDoubleTy(), 1.0), *base);
            case 2: return b_.CreateFMul(*base, *base);
            default: return b_.CreateFMul(b_.CreateFMul(*base, *base), *base);
          }
        }
        // Looked up by symbol, as pow's row has an empty name.
        return b_.CreateCall(import("quorvane_pow"), {*base, *exp});
      }
      case NodeKind::Func: {
        const auto& f = std::get<node::Func>(d);
        // Only functions of one argument are lowered; other argument counts are refused as
        // unsupported.
        if (f.args.size() != 1) return std::unexpected(jit_error(JitError::Kind::UnsupportedNode, diagnostic_text(d)));
        std::optional<size_t> host;
        for (size_t i = 0; i < host_functions().size(); ++i)
          if (host_functions()[i].arity == 1 && host_functions()[i].name == f.name) host = i;
        if (!host)
          return std::unexpected(jit_error(JitError::Kind::UnsupportedNode, fmt::format("function '{}'", f.name)));
        auto a = operand(f.args[0], "missing Func arg");
        if (!a) return a;
        // A constant argument: the same host function gives the value now,
        // once, instead of at every point.
        if (const auto* c = llvm::dyn_cast<llvm::ConstantFP>(*a)) {
          const auto fn = reinterpret_cast<double (*)(double)>(host_functions()[*host].address);
          // The result is a constant again, so folding carries upward: in sin(cos(1)) first cos,
          // then sin is computed here, and no call is emitted.
          return llvm::ConstantFP::get(b_.getDoubleTy(), fn(c->getValueAPF().convertToDouble()));
        }
        return b_.CreateCall(imports_[*host], {*a});
      }
      default: return std::unexpected(jit_error(JitError::Kind::UnsupportedNode, diagnostic_text(d)));
    }
  }

  // Returns null for an unknown symbol; the one caller asks for "quorvane_pow", which is in the
  // table.
  llvm::Function* import(std::string_view symbol) {
    for (size_t i = 0; i < host_functions().size(); ++i)
      if (host_functions()[i].symbol == symbol) return imports_[i];
    return nullptr;
  }

  llvm::IRBuilder<>& b_;
  NodeLookup node_;
  std::span<llvm::Function* const> imports_;
  // The value of each node emitted so far. A subexpression with several parents is computed once
  // and reused.
  absl::flat_hash_map<ExprId, llvm::Value*> values_;
};

void optimise(llvm::Module& module, llvm::TargetMachine* machine) {
  // The managers hold references to one another, so they are declared from loop to module and
  // destroyed in the reverse order.
  llvm::LoopAnalysisManager lam;
  llvm::FunctionAnalysisManager fam;
  llvm::CGSCCAnalysisManager cgam;
  llvm::ModuleAnalysisManager mam;
  // The target machine tells the passes what the host offers, such as its vector widths and
  // instruction costs.
  llvm::PassBuilder pb(machine);
  pb.registerModuleAnalyses(mam);
  pb.registerCGSCCAnalyses(cgam);
  pb.registerFunctionAnalyses(fam);
  pb.registerLoopAnalyses(lam);
  // Links the four managers so that a pass at one level can reach analyses of another; it has to
  // come before the pipeline runs.
  pb.crossRegisterProxies(lam, fam, cgam, mam);
  pb.buildPerModuleDefaultPipeline(llvm::OptimizationLevel::O2).run(module, mam);
}

}  // namespace

// Builds a module with a bulk loop and a scalar entry, verifies and optimises it, then hands it to
// the shared JIT and looks up both addresses. Each failure returns an error and leaves other
// compiled functions alone.
std::expected<NativeCode, JitError> jit_compile(ExprId expr, std::span<const ExprId> inputs, NodeLookup node) {
  Jit& j = jit();
  if (j.init_error) return std::unexpected(*j.init_error);
  auto machine = j.machine->createTargetMachine();
  if (!machine) return std::unexpected(jit_error(JitError::Kind::Init, "target machine: " + error_text(machine.takeError())));

  // A context must not be used by two threads at once, so each compilation has its own. It is
  // declared before the module and therefore outlives it on an early return.
  auto context = std::make_unique<llvm::LLVMContext>();
  auto module = std::make_unique<llvm::Module>("quorvane", *context);
  // The layout must equal the JIT's, which refuses a module with a different one.
  module->setDataLayout(j.lljit->getDataLayout());
  module->setTargetTriple(j.lljit->getTargetTriple().str());
  llvm::IRBuilder<> b(*context);
  llvm::Type* f64 = b.getDoubleTy();
  llvm::Type* i64 = b.getInt64Ty();
  llvm::Type* ptr = b.getPtrTy();

  // The imports, pure functions of their arguments.
  std::vector<llvm::Function*> imports;
  // Walks the table in order, so that imports[i] is the declaration of host_functions()[i].
  for (const HostFunction& h : host_functions()) {
    std::vector<llvm::Type*> params(h.arity, f64);
    auto* fn = llvm::Function::Create(llvm::FunctionType::get(f64, params, false), llvm::Function::ExternalLinkage,
                                      std::string(h.symbol), *module);
    // These attributes let the optimiser merge equal calls and drop unused ones, although it does
    // not know what the functions compute.
    fn->setDoesNotAccessMemory();
    fn->setDoesNotThrow();
    fn->addFnAttr(llvm::Attribute::WillReturn);
    imports.push_back(fn);
  }
  // Every compiled function shares one symbol table: the entry names carry a number.
  const uint64_t id = j.next_id.fetch_add(1, std::memory_order_relaxed);
  const std::string scalar_name = fmt::format("quorvane_eval_{}", id);
  const std::string bulk_name = fmt::format("quorvane_eval_bulk_{}", id);
  Emitter emitter(b, node, imports);

  // The bulk function holds the one copy of the expression; the scalar entry
  // runs it for a single point (a point index of 0 reads inputs[i]).
  auto* bulk = llvm::Function::Create(llvm::FunctionType::get(b.getVoidTy(), {ptr, i64, ptr, i64}, false),
                                      llvm::Function::ExternalLinkage, bulk_name, *module);
  // Without this the optimiser could copy the loop body into the scalar entry; kept apart, single
  // and batch calls run the same function.
  bulk->addFnAttr(llvm::Attribute::NoInline);
  // Both the loop bound and the stride between inputs. The input count in argument 1 is not read
  // by the loop.
  llvm::Value* n_points = bulk->getArg(3);
  auto* entry = llvm::BasicBlock::Create(*context, "entry", bulk);
  auto* header = llvm::BasicBlock::Create(*context, "header", bulk);
  auto* body = llvm::BasicBlock::Create(*context, "body", bulk);
  auto* exit = llvm::BasicBlock::Create(*context, "exit", bulk);
  b.SetInsertPoint(entry);
  b.CreateBr(header);
  b.SetInsertPoint(header);
  llvm::PHINode* i = b.CreatePHI(i64, 2, "i");
  i->addIncoming(b.getInt64(0), entry);
  // The test comes before the body, so a batch of 0 points reads and writes nothing.
  b.CreateCondBr(b.CreateICmpSGE(i, n_points), exit, body);
  b.SetInsertPoint(body);
  auto point_value = emitter.emit(expr, inputs, {bulk->getArg(0), i, n_points});
  if (!point_value) return std::unexpected(point_value.error());
  b.CreateAlignedStore(*point_value, b.CreateGEP(f64, bulk->getArg(2), i), llvm::Align(8));
  // The phi must name the block the back edge leaves from, so the builder's current block is used,
  // which stays right if emission adds blocks.
  i->addIncoming(b.CreateAdd(i, b.getInt64(1)), b.GetInsertBlock());
  b.CreateBr(header);
  b.SetInsertPoint(exit);
  b.CreateRetVoid();

  auto* scalar = llvm::Function::Create(llvm::FunctionType::get(f64, {ptr, i64}, false),
                                        llvm::Function::ExternalLinkage, scalar_name, *module);
  b.SetInsertPoint(llvm::BasicBlock::Create(*context, "entry", scalar));
  llvm::Value* result = b.CreateAlloca(f64);
  // With n_points at 1 and the point at 0, input i is read from i * 1 + 0 = i, and the one result
  // goes to the stack slot.
  b.CreateCall(bulk, {scalar->getArg(0), scalar->getArg(1), result, b.getInt64(1)});
  b.CreateRet(b.CreateAlignedLoad(f64, result, llvm::Align(8)));

  std::string verify_text;
  llvm::raw_string_ostream verify_stream(verify_text);
  // verifyModule returns true for a broken module. It runs before the optimiser, whose passes
  // assume valid IR.
  if (llvm::verifyModule(*module, &verify_stream))
    return std::unexpected(jit_error(JitError::Kind::CompileFailed, verify_stream.str()));
  optimise(*module, machine->get());

  auto tracker = j.lljit->getMainJITDylib().createResourceTracker();
  // The module and its context move into the JIT here, so neither they nor the builder may be used
  // below.
  if (auto e = j.lljit->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(module), std::move(context))))
    return std::unexpected(jit_error(JitError::Kind::CompileFailed, error_text(std::move(e))));
  // Takes ownership before the lookups, so that a failed one frees the added code on return.
  auto owner = std::make_unique<LlvmModule>(tracker);
  // The JIT generates machine code when a symbol is first looked up, so code generation errors
  // appear here and not when the module is added.
  auto scalar_address = j.lljit->lookup(scalar_name);
  if (!scalar_address)
    return std::unexpected(jit_error(JitError::Kind::CompileFailed, error_text(scalar_address.takeError())));
  auto bulk_address = j.lljit->lookup(bulk_name);
  if (!bulk_address)
    return std::unexpected(jit_error(JitError::Kind::CompileFailed, error_text(bulk_address.takeError())));
  // The owner travels with the raw entry pointers, which keeps the code alive as long as the
  // NativeCode that holds it.
  return NativeCode{scalar_address->toPtr<ScalarEntry>(), bulk_address->toPtr<BulkEntry>(), std::move(owner),
                    inputs.size()};
}

}  // namespace quorvane
