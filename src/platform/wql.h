#pragma once

// The WQL subset of the WMI stand-in:
//   SELECT * | p1, p2... FROM Class [WHERE condition]
//     condition: p = | <> | != | < | > | <= | >= literal, p LIKE "pattern",
//     AND, OR, NOT, parentheses; literals "text" or 'text' (\" \' \\ escape),
//     numbers, TRUE, FALSE
//   ASSOCIATORS OF {object path} [WHERE AssocClass = C ResultClass = C]
//   REFERENCES OF {object path} [WHERE ResultClass = C]
// Keywords and names ignore case; text comparisons ignore case.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wbem.h"

namespace platform::wql {

struct Condition {
  enum class Kind { And, Or, Not, Compare, Like };
  enum class LiteralKind { Text, Number, Boolean };
  Kind kind = Kind::Compare;
  std::vector<std::unique_ptr<Condition>> operands;
  std::string property;
  std::string op;  // "=", "<>", "<", ">", "<=", ">="
  LiteralKind literalKind = LiteralKind::Text;
  std::string literal;
};

struct Query {
  enum class Kind { Select, Associators, References };
  Kind kind = Kind::Select;
  std::vector<std::string> properties;  // empty: all
  std::string className;
  std::unique_ptr<Condition> where;
  std::string objectPath;
  std::string assocClass;
  std::string resultClass;
};

// False for a text outside the subset.
bool Parse(const std::string& text, Query& query);

// Every property the condition names.
void ConditionProperties(const Condition& condition, std::vector<std::string>& names);

// The condition over one object; `get` fills a property's value.
bool Evaluate(const Condition& condition, const std::function<Variant(const std::string&)>& get);

// LIKE: % any run, _ one character, [set], [^set], [a-z]; ignoring case.
bool Like(const std::string& text, const std::string& pattern);

}  // namespace platform::wql
