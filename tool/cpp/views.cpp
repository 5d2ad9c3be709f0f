// Grouping the compilers of a range by the code they see.
#include "views.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "gates.h"

namespace tollgate::tool {

namespace {

class MentionCollector {
 public:
  MentionCollector(const Tokens& tokens, const std::set<std::string>& crates,
                   const MacroContext& context, std::vector<Mention>& out)
      : t_(tokens), crates_(crates), context_(context), out_(out) {}

  // A stack of what is left rather than recursion, so that no depth of
  // nesting exhausts the call stack; read in source order.
  void module(const Item& root) {
    pending_.push_back(Task{Task::Kind::Module, &root, nullptr});
    while (!pending_.empty()) {
      const Task task = std::move(pending_.back());
      pending_.pop_back();
      switch (task.kind) {
        case Task::Kind::Module: read_module(*task.item); break;
        case Task::Kind::Members:
          gates(*task.item, *task.names);
          push_children(*task.item, task.names, false);
          break;
        case Task::Kind::Gates: gates(*task.item, *task.names); break;
        case Task::Kind::Calls:
          for (const Gate& call :
               read_cfg_calls(t_, task.item->start, task.item->end, *task.names,
                              context_)) {
            add(call);
          }
          break;
      }
    }
  }

 private:
  struct Task {
    // A module's items; an item's gates and those of everything nested in
    // it but modules, whose names are their own; an item's gates; the
    // `cfg!` calls of an item of a module.
    enum class Kind : std::uint8_t { Module, Members, Gates, Calls };
    Kind kind;
    const Item* item;
    std::shared_ptr<const TollgateNames> names;
  };

  void read_module(const Item& module) {
    push_children(module,
                  std::make_shared<const TollgateNames>(
                      TollgateNames::of_module(t_, module, crates_)),
                  true);
  }

  // Pushed last first, each child's tasks too, so that they come in order.
  void push_children(const Item& parent,
                     const std::shared_ptr<const TollgateNames>& names,
                     bool in_module) {
    for (auto it = parent.children.rbegin(); it != parent.children.rend();
         ++it) {
      if (it->kind == ItemKind::Mod) {
        pending_.push_back(Task{Task::Kind::Module, &*it, nullptr});
        pending_.push_back(Task{Task::Kind::Gates, &*it, names});
        continue;
      }
      if (in_module) pending_.push_back(Task{Task::Kind::Calls, &*it, names});
      pending_.push_back(Task{Task::Kind::Members, &*it, names});
    }
  }

  void gates(const Item& item, const TollgateNames& names) {
    for (const Gate& gate : read_gates(t_, item.attributes, names, context_)) {
      add(gate);
    }
  }

  void add(const Gate& gate) {
    if (!gate.selector) return;
    const std::vector<Mention>& mentions = gate.selector->mentions();
    out_.insert(out_.end(), mentions.begin(), mentions.end());
  }

  const Tokens& t_;
  const std::set<std::string>& crates_;
  const MacroContext& context_;
  std::vector<Mention>& out_;
  std::vector<Task> pending_;
};

}  // namespace

std::vector<Mention> package_mentions(const Analysis& analysis,
                                      const std::set<std::string>& crates,
                                      const MacroContext& context) {
  std::vector<Mention> mentions;
  for (const SourceFile& file : analysis.files) {
    if (file.failure) continue;
    MentionCollector(file.tokens, crates, context, mentions).module(file.root);
  }
  return mentions;
}

std::vector<CompilerClass> package_classes(const Analysis& analysis,
                                           const std::set<std::string>& crates,
                                           const MacroContext& context) {
  return split_compilers(package_mentions(analysis, crates, context),
                         analysis.range);
}

Release lowest_release(const CompilerClass& c) {
  const Version v = c.representative;
  if (c.channel == Channel::Kind::Nightly) {
    return Release{static_cast<std::uint16_t>(v.minor > 0 ? v.minor - 1 : 0),
                   std::uint16_t{0}};
  }
  return Release{v.minor, v.patch};
}

Views views_of(const Analysis& analysis, const std::set<std::string>& crates,
               const MacroContext& context, PreviewOptions options) {
  options.keep_layout = true;
  Views out;
  out.classes = package_classes(analysis, crates, context);
  std::map<std::vector<std::string>, std::size_t> by_text;
  for (std::size_t c = 0; c < out.classes.size(); ++c) {
    const CompilerClass& cls = out.classes[c];
    std::vector<ViewFile> files;
    std::vector<std::string> texts;
    for (const SourceFile& file : analysis.files) {
      ViewFile view{file.text, {}};
      if (!file.failure) {
        PreviewResult result =
            preview_read(file.text, file.tokens, file.root, cls.representative,
                         crates, context, options);
        view = ViewFile{std::move(result.text), std::move(result.replaced)};
      }
      texts.push_back(view.text);
      files.push_back(std::move(view));
    }
    const auto [at, fresh] = by_text.emplace(texts, out.views.size());
    if (fresh) {
      out.views.push_back(View{std::vector<bool>(out.classes.size()),
                               cls.representative, Release{0xFFFF, {}},
                               std::move(files)});
    }
    View& view = out.views[at->second];
    view.members[c] = true;
    // Nothing in the range is older than its start, a nightly's own either.
    Release lowest = lowest_release(cls);
    if (std::make_pair(lowest.minor, lowest.patch.value_or(0)) <
        std::make_pair(analysis.range.since.minor,
                       analysis.range.since.patch.value_or(0))) {
      lowest = analysis.range.since;
    }
    if (std::make_pair(lowest.minor, lowest.patch.value_or(0)) <
        std::make_pair(view.lowest.minor, view.lowest.patch.value_or(0))) {
      view.lowest = lowest;
    }
  }
  return out;
}

std::uint32_t original_offset(const std::vector<Replaced>& replaced,
                              std::uint32_t offset) {
  // `shift`: how far the view's text has moved from the original so far.
  std::int64_t shift = 0;
  for (const Replaced& r : replaced) {
    const std::int64_t view_lo = r.lo + shift;
    if (offset < view_lo) break;
    if (offset < view_lo + r.size) {
      return r.lo +
             std::min<std::uint32_t>(
                 static_cast<std::uint32_t>(offset - view_lo), r.hi - r.lo);
    }
    shift += static_cast<std::int64_t>(r.size) - (r.hi - r.lo);
  }
  return static_cast<std::uint32_t>(offset - shift);
}

}  // namespace tollgate::tool
