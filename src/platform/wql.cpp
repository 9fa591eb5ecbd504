#include "platform/wql.h"

#include <cctype>
#include <cstdlib>
#include <optional>

#include "platform/wbem_text.h"

namespace platform::wql {

namespace wql_parser {

struct Token {
  enum class Kind { Ident, Text, Number, Op, LParen, RParen, Comma, Star, Braced, End };
  Kind kind = Kind::End;
  std::string text;
};

bool Tokenize(const std::string& input, std::vector<Token>& tokens) {
  std::size_t i = 0;
  while (i < input.size()) {
    const char c = input[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = i;
      while (end < input.size() &&
             (std::isalnum(static_cast<unsigned char>(input[end])) || input[end] == '_'))
        ++end;
      tokens.push_back({Token::Kind::Ident, input.substr(i, end - i)});
      i = end;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '-' && i + 1 < input.size() &&
                std::isdigit(static_cast<unsigned char>(input[i + 1])))) {
      std::size_t end = i + 1;
      while (end < input.size() && std::isdigit(static_cast<unsigned char>(input[end]))) ++end;
      tokens.push_back({Token::Kind::Number, input.substr(i, end - i)});
      i = end;
    } else if (c == '"' || c == '\'') {
      std::string text;
      ++i;
      while (i < input.size() && input[i] != c) {
        if (input[i] == '\\' && i + 1 < input.size()) ++i;
        text += input[i++];
      }
      if (i == input.size()) return false;
      ++i;
      tokens.push_back({Token::Kind::Text, text});
    } else if (c == '{') {
      // An object path: up to the closing brace outside quotes.
      std::size_t end = i + 1;
      bool quoted = false;
      while (end < input.size() && (quoted || input[end] != '}')) {
        if (quoted && input[end] == '\\') {
          ++end;
        } else if (input[end] == '"') {
          quoted = !quoted;
        }
        ++end;
      }
      if (end >= input.size()) return false;
      tokens.push_back({Token::Kind::Braced, input.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (c == '=') {
      tokens.push_back({Token::Kind::Op, "="});
      ++i;
    } else if (c == '<' || c == '>' || c == '!') {
      const std::size_t length =
          i + 1 < input.size() && (input[i + 1] == '=' || (c == '<' && input[i + 1] == '>')) ? 2
                                                                                             : 1;
      std::string op = input.substr(i, length);
      if (op == "!") return false;
      if (op == "!=") op = "<>";
      tokens.push_back({Token::Kind::Op, op});
      i += length;
    } else if (c == '(') {
      tokens.push_back({Token::Kind::LParen, "("});
      ++i;
    } else if (c == ')') {
      tokens.push_back({Token::Kind::RParen, ")"});
      ++i;
    } else if (c == ',') {
      tokens.push_back({Token::Kind::Comma, ","});
      ++i;
    } else if (c == '*') {
      tokens.push_back({Token::Kind::Star, "*"});
      ++i;
    } else {
      return false;
    }
  }
  tokens.push_back({Token::Kind::End, ""});
  return true;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool ParseQuery(Query& query) {
    if (Keyword("SELECT")) return ParseSelect(query);
    if (Keyword("ASSOCIATORS")) {
      query.kind = Query::Kind::Associators;
      return ParseAssociation(query);
    }
    if (Keyword("REFERENCES")) {
      query.kind = Query::Kind::References;
      return ParseAssociation(query);
    }
    return false;
  }

 private:
  const Token& Peek() const { return tokens_[position_]; }
  const Token& Take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
  bool Is(Token::Kind kind) const { return Peek().kind == kind; }
  bool IsKeyword(const char* word) const {
    return Is(Token::Kind::Ident) && platform::EqualsIgnoringCase(Peek().text, word);
  }
  bool Keyword(const char* word) {
    if (!IsKeyword(word)) return false;
    Take();
    return true;
  }
  static bool Reserved(const std::string& word) {
    for (const char* k :
         {"SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "LIKE", "TRUE", "FALSE", "OF"}) {
      if (platform::EqualsIgnoringCase(word, k)) return true;
    }
    return false;
  }
  bool Name(std::string& name) {
    if (!Is(Token::Kind::Ident) || Reserved(Peek().text)) return false;
    name = Take().text;
    return true;
  }

  bool ParseSelect(Query& query) {
    query.kind = Query::Kind::Select;
    if (Is(Token::Kind::Star)) {
      Take();
    } else {
      do {
        std::string name;
        if (!Name(name)) return false;
        query.properties.push_back(name);
      } while (Is(Token::Kind::Comma) && (Take(), true));
    }
    if (!Keyword("FROM") || !Name(query.className)) return false;
    if (Keyword("WHERE")) {
      query.where = ParseOr();
      if (!query.where) return false;
    }
    return Is(Token::Kind::End);
  }

  bool ParseAssociation(Query& query) {
    if (!Keyword("OF") || !Is(Token::Kind::Braced)) return false;
    query.objectPath = Take().text;
    if (Keyword("WHERE")) {
      bool any = false;
      while (Is(Token::Kind::Ident)) {
        const std::string name = Take().text;
        if (!Is(Token::Kind::Op) || Peek().text != "=") return false;
        Take();
        std::string value;
        if (!Name(value)) return false;
        if (platform::EqualsIgnoringCase(name, "AssocClass") &&
            query.kind == Query::Kind::Associators) {
          query.assocClass = value;
        } else if (platform::EqualsIgnoringCase(name, "ResultClass")) {
          query.resultClass = value;
        } else {
          return false;
        }
        any = true;
      }
      if (!any) return false;
    }
    return Is(Token::Kind::End);
  }

  std::unique_ptr<Condition> Combine(Condition::Kind kind, std::unique_ptr<Condition> left,
                                     std::unique_ptr<Condition> right) {
    auto node = std::make_unique<Condition>();
    node->kind = kind;
    node->operands.push_back(std::move(left));
    node->operands.push_back(std::move(right));
    return node;
  }

  std::unique_ptr<Condition> ParseOr() {
    auto left = ParseAnd();
    while (left && Keyword("OR")) {
      auto right = ParseAnd();
      if (!right) return nullptr;
      left = Combine(Condition::Kind::Or, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<Condition> ParseAnd() {
    auto left = ParseFactor();
    while (left && Keyword("AND")) {
      auto right = ParseFactor();
      if (!right) return nullptr;
      left = Combine(Condition::Kind::And, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<Condition> ParseFactor() {
    if (Keyword("NOT")) {
      auto operand = ParseFactor();
      if (!operand) return nullptr;
      auto node = std::make_unique<Condition>();
      node->kind = Condition::Kind::Not;
      node->operands.push_back(std::move(operand));
      return node;
    }
    if (Is(Token::Kind::LParen)) {
      Take();
      auto inner = ParseOr();
      if (!inner || !Is(Token::Kind::RParen)) return nullptr;
      Take();
      return inner;
    }
    auto node = std::make_unique<Condition>();
    if (!Name(node->property)) return nullptr;
    if (Keyword("LIKE")) {
      if (!Is(Token::Kind::Text)) return nullptr;
      node->kind = Condition::Kind::Like;
      node->literal = Take().text;
      return node;
    }
    if (!Is(Token::Kind::Op)) return nullptr;
    node->op = Take().text;
    if (Is(Token::Kind::Text)) {
      node->literalKind = Condition::LiteralKind::Text;
    } else if (Is(Token::Kind::Number)) {
      node->literalKind = Condition::LiteralKind::Number;
    } else if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
      node->literalKind = Condition::LiteralKind::Boolean;
    } else {
      return nullptr;
    }
    node->literal = Take().text;
    return node;
  }

  std::vector<Token> tokens_;
  std::size_t position_ = 0;
};

std::optional<long double> AsNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long double value = std::strtold(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

template <typename T>
bool Order(const T& a, const T& b, const std::string& op) {
  if (op == "=") return a == b;
  if (op == "<>") return a != b;
  if (op == "<") return a < b;
  if (op == ">") return a > b;
  if (op == "<=") return a <= b;
  return a >= b;
}

bool Compare(const Variant& value, const Condition& condition) {
  using LK = Condition::LiteralKind;
  switch (value.vt) {
    case VT_BSTR:
      if (condition.literalKind == LK::Text) {
        return Order(platform::LowerAscii(value.bstrVal), platform::LowerAscii(condition.literal),
                     condition.op);
      }
      if (condition.literalKind == LK::Number) {
        const auto a = AsNumber(value.bstrVal);
        const auto b = AsNumber(condition.literal);
        return a && b && Order(*a, *b, condition.op);
      }
      return false;
    case VT_I4: {
      const auto b =
          condition.literalKind == LK::Boolean ? std::nullopt : AsNumber(condition.literal);
      return b && Order(static_cast<long double>(value.lVal), *b, condition.op);
    }
    case VT_BOOL:
      if (condition.literalKind != LK::Boolean) return false;
      return Order(value.boolVal, platform::EqualsIgnoringCase(condition.literal, "TRUE"),
                   condition.op);
    default:
      return false;  // null, arrays and objects compare with nothing
  }
}

bool LikeFrom(const std::string& text, std::size_t t, const std::string& pattern, std::size_t p) {
  while (p < pattern.size()) {
    const char c = pattern[p];
    if (c == '%') {
      for (std::size_t k = t; k <= text.size(); ++k) {
        if (LikeFrom(text, k, pattern, p + 1)) return true;
      }
      return false;
    }
    if (t >= text.size()) return false;
    const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(text[t])));
    if (c == '_') {
      ++p;
    } else if (c == '[') {
      const std::size_t close = pattern.find(']', p + 1);
      if (close == std::string::npos) return false;
      std::size_t q = p + 1;
      const bool negate = q < close && pattern[q] == '^';
      if (negate) ++q;
      bool inSet = false;
      for (; q < close; ++q) {
        const char lo = static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[q])));
        if (q + 2 < close && pattern[q + 1] == '-') {
          const char hi =
              static_cast<char>(std::tolower(static_cast<unsigned char>(pattern[q + 2])));
          if (ch >= lo && ch <= hi) inSet = true;
          q += 2;
        } else if (ch == lo) {
          inSet = true;
        }
      }
      if (inSet == negate) return false;
      p = close + 1;
    } else {
      if (ch != std::tolower(static_cast<unsigned char>(c))) return false;
      ++p;
    }
    ++t;
  }
  return t == text.size();
}

}  // namespace wql_parser

bool Parse(const std::string& text, Query& query) {
  std::vector<wql_parser::Token> tokens;
  if (!wql_parser::Tokenize(text, tokens)) return false;
  query = Query();
  return wql_parser::Parser(std::move(tokens)).ParseQuery(query);
}

void ConditionProperties(const Condition& condition, std::vector<std::string>& names) {
  if (!condition.property.empty()) names.push_back(condition.property);
  for (const auto& operand : condition.operands) ConditionProperties(*operand, names);
}

bool Evaluate(const Condition& condition, const std::function<Variant(const std::string&)>& get) {
  switch (condition.kind) {
    case Condition::Kind::And:
      return Evaluate(*condition.operands[0], get) && Evaluate(*condition.operands[1], get);
    case Condition::Kind::Or:
      return Evaluate(*condition.operands[0], get) || Evaluate(*condition.operands[1], get);
    case Condition::Kind::Not:
      return !Evaluate(*condition.operands[0], get);
    case Condition::Kind::Like: {
      const Variant value = get(condition.property);
      return value.vt == VT_BSTR && Like(value.bstrVal, condition.literal);
    }
    case Condition::Kind::Compare:
      return wql_parser::Compare(get(condition.property), condition);
  }
  return false;
}

bool Like(const std::string& text, const std::string& pattern) {
  return wql_parser::LikeFrom(text, 0, pattern, 0);
}

}  // namespace platform::wql
