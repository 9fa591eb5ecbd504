#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csl/v_shared_string.h"

namespace {

TEST(SharedString, EmptyStringsShareOneStaticBuffer) {
  VSharedString a;
  VSharedString b("");
  VSharedString c(static_cast<const char*>(nullptr));
  VSharedString d(a);
  VSharedString e;
  e = b;
  EXPECT_EQ(a.c_str(), b.c_str());
  EXPECT_EQ(a.c_str(), c.c_str());
  EXPECT_EQ(a.c_str(), d.c_str());
  EXPECT_EQ(a.c_str(), e.c_str());
  EXPECT_EQ(a.ReferenceCount(), -1);
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Capacity(), 0);
}

TEST(SharedString, CopyOnWriteAfterAssignment) {
  VSharedString first("abc");
  VSharedString second;
  second = first;
  EXPECT_EQ(first.c_str(), second.c_str());
  EXPECT_EQ(first.ReferenceCount(), 2);
  second += "def";
  EXPECT_STREQ(first.c_str(), "abc");
  EXPECT_STREQ(second.c_str(), "abcdef");
  EXPECT_EQ(first.ReferenceCount(), 1);
  EXPECT_EQ(second.ReferenceCount(), 1);
}

TEST(SharedString, SubstringClamping) {
  const VSharedString six("abcdef");
  struct Case {
    int start, count;
    const char* expected;
  } cases[] = {{-3, 5, "abcde"}, {4, 10, "ef"}, {7, 1, ""}, {0, -2, ""}, {6, 1, ""}};
  for (const Case& c : cases) {
    EXPECT_STREQ(six.Substring(c.start, c.count).c_str(), c.expected) << c.start << "," << c.count;
  }
  EXPECT_STREQ(VSharedString("abc").SubstringFrom(-2).c_str(), "abc");
  EXPECT_EQ(six.FirstChars(-1).Length(), 0);
  EXPECT_EQ(six.LastChars(0).Length(), 0);
  EXPECT_STREQ(six.LastChars(2).c_str(), "ef");
  EXPECT_STREQ(six.FirstChars(10).c_str(), "abcdef");
  EXPECT_STREQ(VSharedString("aabxa").LeadingSpan("ab").c_str(), "aab");
}

TEST(SharedString, WritableBufferIsTrimmedOnCommit) {
  VSharedString s;
  char* p = s.GetWritableBuffer(100);
  EXPECT_GE(s.Capacity(), 100);
  std::memcpy(p, "xy", 3);
  s.CommitBuffer(-1);
  EXPECT_EQ(s.Length(), 2);
  EXPECT_EQ(s.Capacity(), 2);
  EXPECT_STREQ(s.c_str(), "xy");
}

TEST(SharedString, WritableBufferOfSharedTextCopiesFirst) {
  VSharedString a("hello");
  VSharedString b(a);
  char* p = b.GetWritableBuffer(10);
  p[0] = 'j';
  b.CommitBuffer(5);
  EXPECT_STREQ(a.c_str(), "hello");
  EXPECT_STREQ(b.c_str(), "jello");
}

TEST(SharedString, TrimWhiteSpace) {
  VSharedString s("x \t\r\n");
  s.TrimTrailingSpace();
  EXPECT_STREQ(s.c_str(), "x");
  VSharedString nbsp("x\xA0");
  nbsp.TrimTrailingSpace();
  EXPECT_EQ(nbsp.Length(), 2);
  VSharedString blanks("  \t ");
  blanks.TrimTrailingSpace();
  EXPECT_EQ(blanks.Length(), 0);
  VSharedString shared("  ab ");
  VSharedString other(shared);
  shared.TrimLeadingSpace();
  EXPECT_STREQ(shared.c_str(), "ab ");
  EXPECT_EQ(shared.Capacity(), 5);
  EXPECT_STREQ(other.c_str(), "  ab ");
}

TEST(SharedString, ConstructionAndConcatenation) {
  EXPECT_STREQ(VSharedString(std::string("ab\0cd", 5)).c_str(), "ab");
  EXPECT_EQ(VSharedString(std::string("ab\0cd", 5)).Length(), 2);
  const VSharedString withZero = VSharedString("ab") + '\0';
  EXPECT_EQ(withZero.Length(), 3);
  EXPECT_EQ(withZero.c_str()[2], '\0');
  EXPECT_STREQ((VSharedString("ab") + VSharedString("cd")).c_str(), "abcd");
  EXPECT_STREQ((VSharedString("ab") + static_cast<const char*>(nullptr)).c_str(), "ab");
  EXPECT_STREQ(("x" + VSharedString("y")).c_str(), "xy");
  EXPECT_EQ((VSharedString() + VSharedString()).c_str(), VSharedString().c_str());
  VSharedString self("ab");
  self += self;
  EXPECT_STREQ(self.c_str(), "abab");
}

TEST(SharedString, AppendReusesSpareCapacity) {
  VSharedString s;
  s.GetWritableBuffer(10);
  const char* before = s.c_str();
  s.AppendChars(3, "abc");
  s += 'd';
  EXPECT_EQ(s.c_str(), before);
  EXPECT_STREQ(s.c_str(), "abcd");
  s.Empty();
  EXPECT_EQ(s.c_str(), VSharedString().c_str());
}

TEST(SharedString, CopiesOnManyThreadsKeepTheCount) {
  VSharedString shared("text shared by threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 10000; ++i) {
        VSharedString copy(shared);
        EXPECT_EQ(copy.Length(), 22);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared.ReferenceCount(), 1);
}

}  // namespace

#include "csl/message_ids.h"
#include "csl/v_error.h"

namespace {

TEST(SharedString, ImpossibleSizeThrowsTheOutOfMemoryError) {
  VSharedString s("keep");
  const char* before = s.c_str();
  try {
    s.ConcatInto(INT32_MAX, "x", 10, "y");
    FAIL() << "no error";
  } catch (VError* raw) {
    std::unique_ptr<VError> error(raw);
    auto* i18n = dynamic_cast<VI18NError*>(raw);
    ASSERT_NE(i18n, nullptr);
    EXPECT_EQ(i18n->GetMessage()->GetFacility(), "VSTR");
    EXPECT_EQ(i18n->GetMessage()->GetNumber(), msg::kOutOfMemory);
    ASSERT_EQ(i18n->GetMessage()->GetParameters().size(), 1u);
    EXPECT_EQ(i18n->GetMessage()->GetParameters()[0].GetType(), 3);
    EXPECT_EQ(i18n->GetMessage()->GetParameters()[0].GetText(),
              std::to_string(int64_t{INT32_MAX} + 10 + 13));
  }
  EXPECT_EQ(s.c_str(), before);  // the string keeps its previous pointer
}

}  // namespace
