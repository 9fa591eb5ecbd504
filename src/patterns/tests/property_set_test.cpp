#include "patterns/property_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>

#include "patterns/composite_property_reader.h"
#include "patterns/derived_property_set.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/error_test_util.h"

namespace patterns {
namespace {

using testing::CatchLogicError;
using testing::CatchPlibText;

std::vector<std::pair<std::string, std::int32_t>> Entries(const PropertyReaderInterface& r) {
  std::vector<std::pair<std::string, std::int32_t>> out;
  auto e = r.Enumerate();
  while (e->MoveNext()) out.emplace_back(e->Current().name, e->Current().value.GetInteger(0));
  return out;
}

InMemoryPropertySet Ints(std::initializer_list<std::pair<const char*, std::int32_t>> entries) {
  InMemoryPropertySet set;
  for (const auto& [name, value] : entries) WriteInteger(set, name, value);
  return set;
}

TEST(InMemoryPropertySetTest, BasicOperations) {
  InMemoryPropertySet set;
  EXPECT_FALSE(set.Enumerate()->MoveNext());
  WriteInteger(set, "port", 1);
  EXPECT_EQ(set.Find("Port"), nullptr);
  WriteInteger(set, "port", 2);
  EXPECT_EQ(Entries(set), (std::vector<std::pair<std::string, std::int32_t>>{{"port", 2}}));
  EXPECT_FALSE(set.Remove("absent"));
  EXPECT_TRUE(set.Remove("port"));
  EXPECT_EQ(set.Find("port"), nullptr);

  InMemoryPropertySet source = Ints({{"a", 1}, {"b", 2}});
  InMemoryPropertySet copied(static_cast<const PropertyReaderInterface&>(source));
  EXPECT_TRUE(PropertySetsEqual(source, copied));
  InMemoryPropertySet moved(std::move(source));
  EXPECT_EQ(Entries(source).size(), 0u);
  EXPECT_EQ(Entries(moved).size(), 2u);
}

TEST(InMemoryPropertySetTest, CloneContinuesIndependently) {
  InMemoryPropertySet set = Ints({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  auto e = set.Enumerate();
  ASSERT_TRUE(e->MoveNext());
  ASSERT_TRUE(e->MoveNext());
  auto clone = e->Clone();
  ASSERT_TRUE(e->MoveNext());
  const std::string third = e->Current().name;
  ASSERT_TRUE(e->MoveNext());
  EXPECT_FALSE(e->MoveNext());
  ASSERT_TRUE(clone->MoveNext());
  EXPECT_EQ(clone->Current().name, third);
  EXPECT_TRUE(clone->MoveNext());
  EXPECT_FALSE(clone->MoveNext());
}

TEST(EnumeratorTest, EmptyAndStl) {
  Enumerator<int>::EmptyEnumerator empty;
  EXPECT_FALSE(empty.MoveNext());
  EXPECT_THROW(empty.Current(), std::runtime_error);
  try {
    empty.Current();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such element");
  }
  EXPECT_FALSE(empty.Clone()->MoveNext());

  auto values = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"x", "y", "z"});
  Enumerator<const std::string>::STLEnumerator<std::vector<std::string>> e(values);
  values.reset();  // the enumerator keeps the container alive
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current(), "x");
  ASSERT_TRUE(e.MoveNext());
  auto clone = e.Clone();
  ASSERT_TRUE(e.MoveNext());
  EXPECT_FALSE(e.MoveNext());
  EXPECT_FALSE(e.MoveNext());
  ASSERT_TRUE(clone->MoveNext());
  EXPECT_EQ(clone->Current(), "z");
}

TEST(DerivedPropertySetTest, LayersOverParent) {
  InMemoryPropertySet parent = Ints({{"A", 1}, {"B", 2}});
  DerivedPropertySet derived(parent);
  WriteInteger(derived, "B", 3);
  EXPECT_TRUE(derived.Remove("A"));
  EXPECT_TRUE(derived.Remove("A"));  // only the parent has it: true every time
  EXPECT_EQ(derived.Find("A"), nullptr);
  EXPECT_EQ(ReadInteger(derived, "B"), 3);
  EXPECT_EQ(Entries(derived), (std::vector<std::pair<std::string, std::int32_t>>{{"B", 3}}));
  EXPECT_TRUE(PropertySetsEqual(parent, Ints({{"A", 1}, {"B", 2}})));
  WriteInteger(derived, "A", 5);
  EXPECT_EQ(ReadInteger(derived, "A"), 5);
  EXPECT_FALSE(derived.Remove("C"));

  DerivedPropertySet plain(parent);
  WriteInteger(plain, "Z", 9);
  auto e = plain.Enumerate();
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->Current().name, "Z");  // own entries first
  auto clone = e->Clone();
  std::map<std::string, std::int32_t> rest;
  while (e->MoveNext()) rest[e->Current().name] = e->Current().value.GetInteger(0);
  EXPECT_EQ(rest, (std::map<std::string, std::int32_t>{{"A", 1}, {"B", 2}}));
  int cloned = 0;
  while (clone->MoveNext()) ++cloned;
  EXPECT_EQ(cloned, 2);

  InMemoryPropertySet empty_parent;
  DerivedPropertySet over_empty(empty_parent);
  EXPECT_FALSE(over_empty.Enumerate()->MoveNext());
}

TEST(CompositePropertyReaderTest, LaterReadersOverride) {
  InMemoryPropertySet r1 = Ints({{"X", 1}, {"Y", 1}});
  InMemoryPropertySet r2 = Ints({{"X", 2}});
  CompositePropertyReader composite(r1);
  composite.Add(r2);
  EXPECT_EQ(ReadInteger(composite, "X"), 2);
  EXPECT_EQ(ReadInteger(composite, "Y"), 1);
  EXPECT_EQ(composite.Find("Z"), nullptr);
  EXPECT_EQ(Entries(composite),
            (std::vector<std::pair<std::string, std::int32_t>>{{"X", 2}, {"Y", 1}}));
  auto e = composite.Enumerate();
  ASSERT_TRUE(e->MoveNext());
  auto clone = e->Clone();
  ASSERT_TRUE(clone->MoveNext());
  EXPECT_EQ(clone->Current().name, "Y");
  EXPECT_FALSE(clone->MoveNext());

  CompositePropertyReader none;
  EXPECT_EQ(none.Find("X"), nullptr);
  EXPECT_FALSE(none.Enumerate()->MoveNext());
}

TEST(TypedReadsTest, ErrorTexts) {
  InMemoryPropertySet set;
  WriteString(set, "s", "text");
  std::string none;
  set.Set("empty", PropertyValue(&none, 0));
  set.Set("null", PropertyValue());
  WriteInteger(set, "i", 4);

  struct Case {
    const char* label;
    std::function<void()> call;
    std::string text;
  };
  const std::string wrong_s = "The property 's' has the wrong type (expected ";
  std::int32_t i = 0;
  bool b = false;
  std::string str;
  SecureString secure;
  PropertySetPtr ptr;
  std::list<std::string> list;
  const Case cases[] = {
      {"absent int", [&] { ReadInteger(set, "x"); }, "The property \"x\" does not exist."},
      {"absent bool", [&] { ReadBool(set, "x"); }, "The property \"x\" does not exist."},
      {"absent string", [&] { ReadString(set, "x"); }, "The property \"x\" does not exist."},
      {"absent set", [&] { ReadPropertySet(set, "x"); }, "The property \"x\" does not exist."},
      {"absent list", [&] { ReadPropertySetList(set, "x"); }, "The property \"x\" does not exist."},
      {"int", [&] { ReadInteger(set, "s"); }, wrong_s + "IntegerValue, actual StringValue)"},
      {"bool", [&] { ReadBool(set, "s"); }, wrong_s + "BoolValue, actual StringValue)"},
      {"string", [&] { ReadString(set, "i"); },
       "The property 'i' has the wrong type (expected StringValue, actual IntegerValue)"},
      {"set", [&] { ReadPropertySet(set, "s"); },
       wrong_s + "PropertySetValue, actual StringValue)"},
      {"list", [&] { ReadPropertySetList(set, "s"); },
       wrong_s + "PropertySetValue, actual StringValue)"},
      {"conv int", [&] { ConvertToInteger("s", i, *set.Find("s")); },
       wrong_s + "IntegerValue, actual StringValue)"},
      {"conv bool", [&] { ConvertToBool("s", b, *set.Find("s")); },
       wrong_s + "BoolValue, actual StringValue)"},
      {"conv string", [&] { ConvertToString("s", str, *set.Find("null")); },
       wrong_s + "StringValue, actual NullValue)"},
      {"conv secure", [&] { ConvertToSecureString("s", secure, *set.Find("s")); },
       wrong_s + "SecureStringValue, actual StringValue)"},
      {"conv set", [&] { ConvertToPropertySet("s", ptr, *set.Find("s")); },
       wrong_s + "PropertySetValue, actual StringValue)"},
      {"string list", [&] { TryReadStringList(set, "i", list); },
       "The property 'i' has the wrong type (expected StringValue, actual IntegerValue)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CatchPlibText(c.call), c.text) << c.label;

  EXPECT_EQ(CatchLogicError([&] { ReadString(set, "empty"); }),
            "Property index is out of range (requested index 0, count 0)");
}

TEST(TypedReadsTest, ListsAndChildren) {
  InMemoryPropertySet set;
  std::list<std::string> list{"stale"};
  EXPECT_FALSE(TryReadStringList(set, "names", list));
  EXPECT_TRUE(list.empty());
  set.Set("names", PropertyValue());
  list.push_back("stale");
  EXPECT_TRUE(TryReadStringList(set, "names", list));
  EXPECT_TRUE(list.empty());
  const std::string names[] = {"a", "b"};
  set.Set("names", PropertyValue(names, 2));
  EXPECT_TRUE(TryReadStringList(set, "names", list));
  EXPECT_EQ(list, (std::list<std::string>{"a", "b"}));

  set.Set("sets", PropertyValue());
  EXPECT_FALSE(ReadPropertySetList(set, "sets")->MoveNext());
  PropertySetPtr children[] = {std::make_shared<InMemoryPropertySet>(Ints({{"n", 1}})),
                               std::make_shared<InMemoryPropertySet>(Ints({{"n", 2}}))};
  WritePropertySetList(set, "sets", children, 2);
  auto e = ReadPropertySetList(set, "sets");
  std::vector<std::int32_t> seen;
  while (e->MoveNext()) seen.push_back(ReadInteger(e->Current(), "n"));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2}));

  PropertySetInterface& child = CreateChildPropertySet(set, "child");
  WriteBool(child, "on", true);
  EXPECT_TRUE(ReadBool(ReadPropertySet(set, "child"), "on"));
  std::int32_t port = 80;
  if (const PropertyValue* v = set.Find("port")) ConvertToInteger("port", port, *v);
  EXPECT_EQ(port, 80);
}

TEST(PropertySetsEqualTest, OrderDoesNotMatter) {
  InMemoryPropertySet a;
  InMemoryPropertySet b;
  EXPECT_TRUE(PropertySetsEqual(a, b));
  for (int i = 0; i < 20; ++i) WriteInteger(a, "k" + std::to_string(i), i);
  for (int i = 19; i >= 0; --i) WriteInteger(b, "k" + std::to_string(i), i);
  EXPECT_TRUE(PropertySetsEqual(a, b));
  WriteInteger(b, "extra", 0);
  EXPECT_FALSE(PropertySetsEqual(a, b));
  b.Remove("extra");
  WriteInteger(b, "k3", 4);
  EXPECT_FALSE(PropertySetsEqual(a, b));

  InMemoryPropertySet target = Ints({{"keep", 1}, {"k1", 0}});
  CopyProperties(a, target);
  EXPECT_EQ(ReadInteger(target, "keep"), 1);
  EXPECT_EQ(ReadInteger(target, "k1"), 1);
}

}  // namespace
}  // namespace patterns
