#include "log/json_reader.h"

namespace {

// Nesting deeper than this is no record of ours and is refused, so that a
// crafted file cannot exhaust the stack.
const int kDeepestNesting = 64;

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool Members(std::map<std::string, std::string>& members) {
    SkipSpace();
    if (!Take('{')) return false;
    SkipSpace();
    if (!Take('}')) {
      do {
        SkipSpace();
        std::string name, value;
        if (!String(name)) return false;
        SkipSpace();
        if (!Take(':')) return false;
        SkipSpace();
        size_t start = at_;
        bool isString = Peek() == '"';
        if (isString) {
          if (!String(value)) return false;
        } else {
          if (!Value(1)) return false;
          value = Peek(start) == '{' || Peek(start) == '[' ? text_.substr(start, 1) : text_.substr(start, at_ - start);
        }
        members.emplace(name, value);
        SkipSpace();
      } while (Take(','));
      if (!Take('}')) return false;
    }
    SkipSpace();
    return at_ == text_.size();
  }

 private:
  char Peek() const { return Peek(at_); }
  char Peek(size_t at) const { return at < text_.size() ? text_[at] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }
  void SkipSpace() {
    while (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n') ++at_;
  }

  // A string's text between its quotes, escapes as written.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20) return false;
      at_ += c == '\\' ? 2 : 1;
    }
    if (at_ >= text_.size()) return false;
    out = text_.substr(start, at_ - start);
    ++at_;
    return true;
  }

  bool Word(const char* word) {
    for (const char* c = word; *c; ++c)
      if (!Take(*c)) return false;
    return true;
  }

  bool Number() {
    size_t start = at_;
    Take('-');
    while ((Peek() >= '0' && Peek() <= '9') || Peek() == '.' || Peek() == 'e' || Peek() == 'E' || Peek() == '+' ||
           Peek() == '-')
      ++at_;
    return at_ > start && text_[at_ - 1] != '-';
  }

  bool Value(int depth) {
    if (depth > kDeepestNesting) return false;
    std::string ignored;
    switch (Peek()) {
      case '"':
        return String(ignored);
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      case '{':
      case '[': {
        char close = Peek() == '{' ? '}' : ']';
        bool object = close == '}';
        ++at_;
        SkipSpace();
        if (Take(close)) return true;
        do {
          SkipSpace();
          if (object) {
            if (!String(ignored)) return false;
            SkipSpace();
            if (!Take(':')) return false;
            SkipSpace();
          }
          if (!Value(depth + 1)) return false;
          SkipSpace();
        } while (Take(','));
        return Take(close);
      }
      default:
        return Number();
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

bool ReadJsonMembers(const std::string& text, std::map<std::string, std::string>& members) {
  std::map<std::string, std::string> found;
  if (!Parser(text).Members(found)) return false;
  members.swap(found);
  return true;
}
