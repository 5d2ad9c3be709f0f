// Reading the bound of since(...) and before(...): a release or a date.
#include "bound.h"

#include <string>
#include <utility>

#include "date.h"
#include "release.h"

namespace tollgate::bound {

namespace {

// The text of the next tree when it is a literal that begins with a digit.
const std::string* digit_literal_text(const TokenTree* next) {
  if (next == nullptr || next->literal() == nullptr) return nullptr;
  const std::string& text = next->literal()->to_string();
  if (text.empty() || text[0] < '0' || text[0] > '9') return nullptr;
  return &text;
}

}  // namespace

// A release number holds a dot and a date does not; the chosen reader starts
// again from the literal looked at, which stays in the cursor.
Result<Bound> parse(Group group, IterImpl& cursor, const Environment& env) {
  const std::string* text = digit_literal_text(cursor.peek());
  if (text == nullptr) {
    return Error::group(std::move(group),
                        "expected rustc release number like 1.85, or nightly "
                        "date like " +
                            to_string(time::today(env)));
  }
  if (text->find('.') != std::string::npos) {
    Result<Release> release = release::parse(std::move(group), cursor);
    if (!release) return std::move(release).take_error();
    return Bound::Stable(*release);
  }
  Result<Date> date = date::parse(std::move(group), cursor, env);
  if (!date) return std::move(date).take_error();
  return Bound::Nightly(*date);
}

}  // namespace tollgate::bound
