// Every message number the program logs or raises has a text in the
// installed catalogue, and the code names it (msg::k<Name> of the generated
// csl/message_ids.h) rather than writing the bare number. The numbers are
// found in the sources under src/ (tests left out) by the call forms the tree
// uses; a new form joins the table below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csl/message_access.h"
#include "csl/message_ids.h"

namespace catalogue_coverage_test {

namespace fs = std::filesystem;

// A call that takes a message number, and which argument holds it.
struct MessageCall {
  const char* name;
  std::size_t argument;
};
constexpr MessageCall kMessageCalls[] = {
    {"Message", 0},
    {"LogMessage", 0},
    {"MakeTvoError", 0},
    {"ThrowPlibError", 0},
    {"renderedMessageText", 0},
    {"TranslateNumber", 0},
    {"Raise", 0},
    {"RaiseWithName", 0},
    {"RaiseWithCause", 0},
    {"VI18NError", 1},
    {"ThrowError", 1},
    {"report", 1},
    {"reportCode", 1},
    {"reportTextAndCode", 1},
    {"reportParameter", 1},
    {"reportParameters", 1},
    {"failed", 0},
    {"fail", 0},
    {"raiseNamed", 0},
    {"raiseWrapped", 0},
    {"logAgentMessage", 0},
    {"logFileNameError", 0},
    {"throwFileNameError", 0},
    {"Write", 0},
};

struct Use {
  int number;
  std::string where;
  bool bare;  // written as a literal rather than by a name
};

// The named ids the build generated from the catalogue ("inline constexpr int
// kName = 4151;"), by name.
std::map<std::string, int> GeneratedIds() {
  std::ifstream in(std::string(OSTRAVEL_BINARY_DIR) + "/src/csl/message_ids.h");
  std::map<std::string, int> ids;
  std::string line;
  const std::string lead = "inline constexpr int ";
  while (std::getline(in, line)) {
    if (line.rfind(lead, 0) != 0) continue;
    const std::size_t equals = line.find(" = ");
    const std::size_t semicolon = line.find(';', equals);
    if (equals == std::string::npos || semicolon == std::string::npos) continue;
    ids[line.substr(lead.size(), equals - lead.size())] =
        std::stoi(line.substr(equals + 3, semicolon - equals - 3));
  }
  return ids;
}

// Comments and the contents of string and character literals become blanks,
// so neither a commented-out call nor a parenthesis in a text is read.
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  std::size_t i = 0;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < out.size(); ++k)
      if (out[k] != '\n') out[k] = ' ';
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "//") == 0) {
      const std::size_t end = text.find('\n', i);
      blank(i, end == std::string::npos ? text.size() : end);
      i = end == std::string::npos ? text.size() : end;
    } else if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      const std::size_t stop = end == std::string::npos ? text.size() : end + 2;
      blank(i, stop);
      i = stop;
    } else if (text.compare(i, 3, "R\"(") == 0 ||
               (text.compare(i, 2, "R\"") == 0 && i + 2 < text.size())) {
      const std::size_t open = text.find('(', i);
      const std::string closing = ")" + text.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = text.find(closing, open);
      const std::size_t stop = end == std::string::npos ? text.size() : end + closing.size();
      blank(i + 1, stop - 1);
      i = stop;
    } else if (text[i] == '"' ||
               (text[i] == '\'' &&
                !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      const char quote = text[i];
      std::size_t k = i + 1;
      while (k < text.size() && text[k] != quote && text[k] != '\n') k += text[k] == '\\' ? 2 : 1;
      blank(i + 1, k);
      i = k + 1;
    } else {
      ++i;
    }
  }
  return out;
}

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t\r\n"));
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

// The top-level arguments of the call whose '(' is at `open`.
std::vector<std::string> Arguments(const std::string& code, std::size_t open) {
  std::vector<std::string> arguments(1);
  int depth = 0;
  for (std::size_t i = open + 1; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '(' || c == '{' || c == '[') ++depth;
    if (c == ')' || c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += c;
    }
  }
  for (std::string& a : arguments) a = Trimmed(a);
  return arguments;
}

class SourceTree {
 public:
  explicit SourceTree(const fs::path& root) : ids_(GeneratedIds()) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string path = entry.path().string();
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      if (path.find("/tests/") != std::string::npos) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      files_[fs::relative(entry.path(), root).string()] = CodeOnly(
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    // Named numbers ("constexpr int kName = 4169;"): those of the file first,
    // then one the whole tree agrees on.
    for (const auto& [file, code] : files_) {
      for (std::size_t i = 0; i < code.size();) {
        if (!IsWordStart(code[i]) || (i > 0 && IsWordChar(code[i - 1]))) {
          ++i;
          continue;
        }
        const std::size_t end = WordEnd(code, i);
        const std::string name = code.substr(i, end - i);
        i = end;
        if (name.size() < 2 || name[0] != 'k') continue;
        std::size_t at = SkipBlanks(code, end);
        if (at >= code.size() || (code[at] != '=' && code[at] != '{')) continue;
        at = SkipBlanks(code, at + 1);
        std::size_t digits = at;
        while (digits < code.size() && std::isdigit(static_cast<unsigned char>(code[digits])) != 0)
          ++digits;
        const std::size_t after = SkipBlanks(code, digits);
        if (digits == at || digits - at > 9 || after >= code.size() ||
            (code[after] != ';' && code[after] != '}'))
          continue;
        const int value = std::stoi(code.substr(at, digits - at));
        local_[file][name] = value;
        auto [slot, fresh] = global_.emplace(name, value);
        if (!fresh && slot->second != value) slot->second = -1;
      }
    }
  }

  std::vector<Use> MessageUses() const {
    std::map<std::string, std::size_t> calls;
    for (const MessageCall& call : kMessageCalls) calls[call.name] = call.argument;
    std::vector<Use> uses;
    for (const auto& [file, code] : files_) {
      std::size_t line = 1;
      for (std::size_t i = 0; i < code.size();) {
        if (code[i] == '\n') ++line;
        if (!IsWordStart(code[i]) || (i > 0 && IsWordChar(code[i - 1]))) {
          ++i;
          continue;
        }
        const std::size_t end = WordEnd(code, i);
        const auto call = calls.find(code.substr(i, end - i));
        i = end;
        if (call == calls.end()) continue;
        // "Name(" or a declaration "Name variable(".
        std::size_t open = SkipBlanks(code, end);
        if (open < code.size() && IsWordStart(code[open]))
          open = SkipBlanks(code, WordEnd(code, open));
        if (open >= code.size() || code[open] != '(') continue;
        const std::vector<std::string> arguments = Arguments(code, open);
        if (call->second >= arguments.size()) continue;
        // "backup ? msg::kBackupCancelled : msg::kRestoreCancelled" names two messages.
        std::string argument = arguments[call->second];
        std::vector<std::string> choices{argument};
        const std::size_t question = argument.find('?');
        // The choice's ':' stands alone; "::" qualifies a name.
        std::size_t colon = std::string::npos;
        for (std::size_t k = question == std::string::npos ? argument.size() : question + 1;
             k < argument.size(); ++k) {
          if (argument[k] != ':') continue;
          if (k + 1 < argument.size() && argument[k + 1] == ':') {
            ++k;
            continue;
          }
          colon = k;
        }
        if (question != std::string::npos && colon != std::string::npos) {
          choices = {Trimmed(argument.substr(question + 1, colon - question - 1)),
                     Trimmed(argument.substr(colon + 1))};
        }
        for (const std::string& choice : choices) {
          const long long number = Value(file, choice);
          const bool bare = choice.find_first_not_of("0123456789") == std::string::npos;
          if (number > 0)
            uses.push_back({static_cast<int>(number),
                            file + ":" + std::to_string(line) + " " + call->first, bare});
        }
      }
    }
    return uses;
  }

 private:
  static bool IsWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
  }
  static bool IsWordChar(char c) {
    return IsWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) != 0;
  }
  static std::size_t WordEnd(const std::string& code, std::size_t i) {
    while (i < code.size() && IsWordChar(code[i])) ++i;
    return i;
  }
  static std::size_t SkipBlanks(const std::string& code, std::size_t i) {
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i])) != 0) ++i;
    return i;
  }

  // A literal, a generated id ("msg::kName"), a named number ("kName",
  // "ns::kName"), or -1 when the argument is computed.
  long long Value(const std::string& file, const std::string& argument) const {
    if (!argument.empty() && argument.size() <= 9 &&
        argument.find_first_not_of("0123456789") == std::string::npos)
      return std::stoll(argument);
    if (argument.rfind("msg::", 0) == 0) {
      const auto id = ids_.find(argument.substr(5));
      return id == ids_.end() ? -1 : id->second;
    }
    const std::size_t colons = argument.rfind("::");
    const std::string name = colons == std::string::npos ? argument : argument.substr(colons + 2);
    if (name.size() < 2 || name[0] != 'k' || WordEnd(name, 0) != name.size()) return -1;
    const auto own = local_.find(file);
    if (own != local_.end()) {
      const auto found = own->second.find(name);
      if (found != own->second.end()) return found->second;
    }
    const auto found = global_.find(name);
    return found == global_.end() ? -1 : found->second;
  }

  std::map<std::string, int> ids_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::map<std::string, int>> local_;
  std::map<std::string, int> global_;
};

const std::vector<Use>& TreeMessageUses() {
  static const std::vector<Use> uses =
      SourceTree(fs::path(OSTRAVEL_SOURCE_DIR) / "src").MessageUses();
  return uses;
}

TEST(CatalogueCoverageTest, EveryNumberTheCodeLogsOrRaisesHasAText) {
  I18NTranslation::MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  ASSERT_NE(catalogue.GetText(msg::kAgentText), "");

  const std::vector<Use>& uses = TreeMessageUses();
  // The scan must see the tree's calls, or the check below proves nothing.
  std::set<int> seen;
  for (const Use& use : uses) seen.insert(use.number);
  for (int known :
       {msg::kMessageUnparsable, msg::kJobFailed, msg::kRestoreCancelled, msg::kMailNothingToSend,
        msg::kMailServerRefused, msg::kBrokerPortUnavailable, msg::kNoSuchClient,
        msg::kServiceAlreadyPublished, msg::kOperationQueued, msg::kUnexpectedMessageForm})
    EXPECT_EQ(seen.count(known), 1u) << known;

  std::ostringstream missing;
  for (const Use& use : uses) {
    // Small numbers are facilities or severities of a computed message.
    if (use.number < 1000) continue;
    if (catalogue.GetText(use.number).empty())
      missing << "\n  " << use.number << " at " << use.where;
  }
  EXPECT_EQ(missing.str(), "");
}

TEST(CatalogueCoverageTest, TheCodeNamesEveryMessageItLogsOrRaises) {
  ASSERT_FALSE(TreeMessageUses().empty());
  std::ostringstream bare;
  for (const Use& use : TreeMessageUses()) {
    // Small literals are facilities or severities of a computed message.
    if (use.bare && use.number >= 1000) bare << "\n  " << use.number << " at " << use.where;
  }
  EXPECT_EQ(bare.str(), "")
      << "name these in src/csl/catalogue/en-US.txt (\"<number> @<Name> <text>\")";
}

TEST(CatalogueCoverageTest, EveryGeneratedIdHasAText) {
  I18NTranslation::MessageAccess catalogue;
  catalogue.Load(std::string(OSTRAVEL_BIN_DIR) + "/Languages");
  const std::map<std::string, int> ids = GeneratedIds();
  // The header the code compiles against is the one read here.
  ASSERT_EQ(ids.count("kRequestTimedOut"), 1u);
  EXPECT_EQ(ids.at("kRequestTimedOut"), msg::kRequestTimedOut);
  for (const auto& [name, number] : ids) EXPECT_NE(catalogue.GetText(number), "") << name;
}

}  // namespace catalogue_coverage_test
