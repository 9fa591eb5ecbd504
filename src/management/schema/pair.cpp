// Hand-written members of agentdata__Pair.

#include <utility>

#include "soapH.h"

agentdata__Pair::agentdata__Pair()
    : field(), localizeField(false), value(), localizeValue(false), soap(nullptr) {}

agentdata__Pair::agentdata__Pair(std::string fieldName, std::string fieldValue)
    : field(std::move(fieldName)),
      localizeField(false),
      value(std::move(fieldValue)),
      localizeValue(false),
      soap(nullptr) {}

agentdata__Pair::agentdata__Pair(const agentdata__Pair& other)
    : field(other.field),
      localizeField(other.localizeField),
      value(other.value),
      localizeValue(other.localizeValue),
      soap(other.soap) {}

agentdata__Pair::agentdata__Pair(struct soap* target, const agentdata__Pair& other)
    : agentdata__Pair(other) {
  soap = target;
}

agentdata__Pair& agentdata__Pair::operator=(const agentdata__Pair& other) {
  field = other.field;
  localizeField = other.localizeField;
  value = other.value;
  localizeValue = other.localizeValue;
  return *this;
}
