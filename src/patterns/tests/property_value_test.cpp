#include "patterns/property_value.h"

#include <gtest/gtest.h>

#include <cstring>

#include "csl/message_ids.h"
#include "patterns/in_memory_property_set.h"
#include "patterns/testing/error_test_util.h"

namespace patterns {
namespace {

using testing::CatchError;
using testing::CatchLogicError;

TEST(PropertyValueTest, ElementAccessErrors) {
  std::string none;
  PropertyValue empty_strings(&none, 0);
  EXPECT_EQ(empty_strings.Kind(), StringValue);
  EXPECT_EQ(CatchLogicError([&] { empty_strings.GetString(0); }),
            "Property index is out of range (requested index 0, count 0)");
  EXPECT_EQ(CatchLogicError([&] { empty_strings.GetInteger(0); }),
            "Property has the wrong type (expected IntegerValue, actual StringValue)");
  PropertyValue ints(std::int32_t{7});
  EXPECT_EQ(CatchLogicError([&] { ints.GetInteger(18446744073709551615ull); }),
            "Property index is out of range (requested index 18446744073709551615, count 1)");
  // Kind is checked before the index.
  EXPECT_EQ(CatchLogicError([&] { ints.GetBool(5); }),
            "Property has the wrong type (expected BoolValue, actual IntegerValue)");
  EXPECT_EQ(ints.GetInteger(0), 7);
}

TEST(PropertyValueTest, KindNames) {
  const char* names[] = {"NullValue",         "IntegerValue", "BoolValue",       "StringValue",
                         "SecureStringValue", "BlobValue",    "PropertySetValue"};
  for (int kind = 0; kind < 7; ++kind) EXPECT_EQ(PropertyValueKindName(kind), names[kind]);
  for (int bad : {7, -1}) {
    auto info = CatchError([&] { PropertyValueKindName(bad); });
    EXPECT_EQ(info.facility, "OSTV");
    EXPECT_EQ(info.number, msg::kFreeText);
    EXPECT_EQ(info.params, std::vector<std::string>{"Invalid enumeration value"});
  }
}

TEST(PropertyValueTest, Equality) {
  std::string none;
  EXPECT_TRUE(PropertyValue() == PropertyValue());
  EXPECT_FALSE(PropertyValue() == PropertyValue(&none, 0));
  EXPECT_FALSE(PropertyValue("abc") == PropertyValue("ABC"));
  EXPECT_TRUE(PropertyValue("abc") == PropertyValue(std::string("abc")));
  EXPECT_FALSE(PropertyValue(std::int32_t{1}) == PropertyValue(true));
  const std::int32_t two[] = {1, 2};
  const std::int32_t other[] = {1, 3};
  EXPECT_TRUE(PropertyValue(two, 2) == PropertyValue(two, 2));
  EXPECT_FALSE(PropertyValue(two, 2) == PropertyValue(other, 2));
  EXPECT_FALSE(PropertyValue(two, 2) == PropertyValue(two, 1));
  EXPECT_TRUE(PropertyValue(SecureString("pw")) == PropertyValue(SecureString("pw")));
  EXPECT_FALSE(PropertyValue(SecureString("pw")) == PropertyValue(SecureString("pW")));
  EXPECT_TRUE(PropertyValue(Blob{1, 2}) == PropertyValue(Blob{1, 2}));
  EXPECT_FALSE(PropertyValue(Blob{1, 2}) == PropertyValue(Blob{1}));
}

TEST(PropertyValueTest, NestedSetsComparedByContentAndSharedByCopies) {
  auto a = std::make_shared<InMemoryPropertySet>();
  auto b = std::make_shared<InMemoryPropertySet>();
  a->Set("x", PropertyValue(std::int32_t{1}));
  b->Set("x", PropertyValue(std::int32_t{1}));
  PropertyValue va{PropertySetPtr(a)};
  PropertyValue vb{PropertySetPtr(b)};
  EXPECT_TRUE(va == vb);

  PropertyValue copy(va);
  copy.GetPropertySet(0)->Set("x", PropertyValue(std::int32_t{2}));
  EXPECT_EQ(va.GetPropertySet(0)->Find("x")->GetInteger(0), 2);
  EXPECT_FALSE(va == vb);
}

TEST(PropertyValueTest, CopyMoveAndClear) {
  PropertyValue source(SecureString("secret"));
  PropertyValue copy(source);
  EXPECT_NE(copy.GetSecureString(0).data(), source.GetSecureString(0).data());
  copy.Clear();
  EXPECT_EQ(copy.Kind(), NullValue);
  EXPECT_EQ(source.GetSecureString(0).view(), "secret");

  PropertyValue moved(std::move(source));
  EXPECT_EQ(source.Kind(), NullValue);
  EXPECT_EQ(source.Count(), 0u);
  source.Clear();
  EXPECT_EQ(source.Kind(), NullValue);
  EXPECT_EQ(moved.GetSecureString(0).view(), "secret");

  PropertyValue target("old");
  target = std::move(moved);
  EXPECT_EQ(target.Kind(), SecureStringValue);
  EXPECT_EQ(moved.Kind(), NullValue);
  PropertyValue& alias = target;
  target = std::move(alias);
  EXPECT_EQ(target.GetSecureString(0).view(), "secret");

  const std::string list[] = {"a", "b", "c"};
  PropertyValue strings(list, 3);
  PropertyValue assigned;
  assigned = strings;
  EXPECT_EQ(assigned.Count(), 3u);
  EXPECT_EQ(assigned.GetString(2), "c");
}

TEST(SecureStringTest, AssignmentRules) {
  SecureString a("hello world");
  const std::uint8_t* buffer = a.data();
  SecureString small("hi");
  a = small;  // fits: same buffer, tail wiped
  EXPECT_EQ(a.data(), buffer);
  EXPECT_EQ(a.view(), "hi");
  for (std::size_t i = 2; i < 11; ++i) EXPECT_EQ(buffer[i], 0) << i;

  SecureString empty;
  a = empty;  // empty source: buffer kept, wiped over its whole capacity
  EXPECT_EQ(a.data(), buffer);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 11u);
  for (std::size_t i = 0; i < a.capacity(); ++i) EXPECT_EQ(buffer[i], 0) << i;
  a.append("again", 5);
  a.clear();
  for (std::size_t i = 0; i < a.capacity(); ++i) EXPECT_EQ(buffer[i], 0) << i;

  SecureString big("a considerably longer secret");
  a = big;
  EXPECT_EQ(a.view(), big.view());
  EXPECT_EQ(a.capacity(), big.size());

  SecureString& self = a;
  a = self;
  EXPECT_EQ(a.view(), big.view());
  a = std::move(self);
  EXPECT_EQ(a.view(), big.view());

  SecureString taken(std::move(a));
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(taken.view(), big.view());
}

TEST(SecureStringTest, InsertGrowsByHalf) {
  SecureString s;
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  s.insert(0, abc, abc + 3);
  EXPECT_EQ(s.capacity(), 3u);
  s.insert(1, abc, abc + 1);  // 3 + 1 = 4 needed, 3 + 1 = 4 grown
  EXPECT_EQ(s.view(), "aabc");
  EXPECT_EQ(s.capacity(), 4u);
  s.insert(4, abc, abc + 3);  // max(4 + 2, 7)
  EXPECT_EQ(s.view(), "aabcabc");
  EXPECT_EQ(s.capacity(), 7u);
  s.insert(0, abc, abc + 1);  // max(7 + 3, 8)
  EXPECT_EQ(s.capacity(), 10u);
  EXPECT_EQ(s.view(), "aaabcabc");
}

}  // namespace
}  // namespace patterns
