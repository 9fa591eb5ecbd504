#include "management/schema/testkit/xml_compare.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <pugixml.hpp>
#include <vector>

namespace vorm::testkit {

namespace xml_compare {

std::string Prefix(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? std::string(qname, colon) : std::string();
}

const char* Local(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? colon + 1 : qname;
}

std::string ResolvePrefix(pugi::xml_node node, const std::string& prefix, bool forAttribute) {
  if (prefix.empty() && forAttribute) return "";
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(decl.c_str())) return a.value();
  }
  return prefix.empty() ? "" : "<unbound prefix " + prefix + ">";
}

std::string ExpandedName(pugi::xml_node owner, const char* qname, bool forAttribute) {
  return "{" + ResolvePrefix(owner, Prefix(qname), forAttribute) + "}" + Local(qname);
}

bool IsDeclaration(const char* name) {
  return !std::strcmp(name, "xmlns") || !std::strncmp(name, "xmlns:", 6);
}

std::map<std::string, std::string> Attributes(pugi::xml_node node) {
  std::map<std::string, std::string> out;
  for (pugi::xml_attribute a : node.attributes()) {
    if (IsDeclaration(a.name())) continue;
    out[ExpandedName(node, a.name(), true)] = a.value();
  }
  return out;
}

bool Blank(const char* text) {
  for (; *text; ++text)
    if (!std::strchr(" \t\r\n", *text)) return false;
  return true;
}

// Element children and the concatenated non-blank text of a node.
void Split(pugi::xml_node node, std::vector<pugi::xml_node>* elements, std::string* text) {
  for (pugi::xml_node c : node.children()) {
    if (c.type() == pugi::node_element) {
      elements->push_back(c);
    } else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      if (!Blank(c.value())) *text += c.value();
    }
  }
}

std::string Compare(pugi::xml_node e, pugi::xml_node a, const std::string& path) {
  const std::string en = ExpandedName(e, e.name(), false);
  const std::string an = ExpandedName(a, a.name(), false);
  const std::string here = path + "/" + e.name();
  if (en != an) return here + ": element " + an + " where " + en + " was expected";
  auto ea = Attributes(e);
  auto aa = Attributes(a);
  if (ea != aa) {
    std::string d = here + ": attributes differ; expected";
    for (auto& [k, v] : ea) d += " " + k + "=\"" + v + "\"";
    d += "; actual";
    for (auto& [k, v] : aa) d += " " + k + "=\"" + v + "\"";
    return d;
  }
  std::vector<pugi::xml_node> ec, ac;
  std::string et, at;
  Split(e, &ec, &et);
  Split(a, &ac, &at);
  if (et != at) return here + ": text \"" + at + "\" where \"" + et + "\" was expected";
  for (size_t i = 0; i < std::min(ec.size(), ac.size()); ++i) {
    std::string d = Compare(ec[i], ac[i], here);
    if (!d.empty()) return d;
  }
  if (ec.size() != ac.size())
    return here + ": " + std::to_string(ac.size()) + " child elements where " +
           std::to_string(ec.size()) + " were expected";
  return "";
}

}  // namespace xml_compare

std::string XmlDifference(const std::string& expected, const std::string& actual) {
  pugi::xml_document e, a;
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  pugi::xml_parse_result re = e.load_string(expected.c_str(), options);
  if (!re) return std::string("expected document is not well-formed: ") + re.description();
  pugi::xml_parse_result ra = a.load_string(actual.c_str(), options);
  if (!ra)
    return std::string("actual document is not well-formed: ") + ra.description() + "\n" + actual;
  std::string d = xml_compare::Compare(e.document_element(), a.document_element(), "");
  return d.empty() ? d : d + "\nactual document:\n" + actual;
}

}  // namespace vorm::testkit
