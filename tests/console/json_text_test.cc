/*
 * Checks the JSON string encoding through encodeJsonString, then the writers that print it. The
 * first two tests compare with literals and with a form built here byte by byte; the writing test
 * then takes encoded as its reference, so it depends on them. The last test prints one nested
 * object to check commas and nesting.
 */
#include "console/json_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "console/failure.h"
#include "support/capture.h"

namespace {

std::string encoded(const std::string& bytes) {
  // Room for the worst case, two quotes and kJsonCharsPerByte for each byte; the returned length
  // then cuts off the rest.
  std::string out(2 + kJsonCharsPerByte * bytes.size(), '\0');
  out.resize(encodeJsonString(bytes.data(), bytes.size(), out.data()));
  return out;
}

TEST(JsonText, PrintableAsciiStandsForItselfAndEverythingElseIsEscaped) {
  struct Case {
    std::string bytes, expected;
  };
  // Bytes from 0x80 up are escaped singly, so the pair C3 A9 gives two escapes and is not read as
  // UTF-8. The lone NUL needs the counted constructor, as a string made from a plain literal would
  // end before it.
  const Case cases[] = {
      {"", R"("")"},
      {"Orbis 20", R"("Orbis 20")"},
      {" ~", R"(" ~")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\n\t\x1f", R"("\u000a\u0009\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"\x80\xc3\xa9\xff", R"("\u0080\u00c3\u00a9\u00ff")"},
      {"a\"b\\c", R"("a\"b\\c")"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, encoded(c.bytes)) << c.expected;
}

TEST(JsonText, EveryByteValueHasItsOneForm) {
  for (unsigned b = 0; b < 256; ++b) {
    std::string expected;
    if (b == '"' || b == '\\') {
      expected = std::string("\"\\") + static_cast<char>(b) + "\"";
    } else if (b >= 0x20 && b <= 0x7E) {
      expected = std::string("\"") + static_cast<char>(b) + "\"";
    } else {
      char escape[16];
      std::snprintf(escape, sizeof escape, "\"\\u%04x\"", b);
      expected = escape;
    }
    std::string text = encoded(std::string(1, static_cast<char>(b)));
    EXPECT_EQ(expected, text) << b;
    for (char c : text) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << b;
  }
}

TEST(JsonText, WritingGivesTheEncodingWhateverTheLength) {
  for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 256u, 1000u}) {
    std::string bytes;
    // 37 is odd, so the sequence meets all 256 byte values before it repeats.
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(i * 37 % 256);
    Captured run = runCaptured([&] {
      writeJsonString(bytes.data(), bytes.size());
      checkIo();
    });
    EXPECT_EQ(encoded(bytes), run.output) << length;
    EXPECT_EQ(-1, run.status);
  }
}

TEST(JsonText, EveryItemButTheFirstOfAnObjectOrArrayHasACommaBeforeIt) {
  Captured run = runCaptured([] {
    // Each open object or array needs its own JsonList for its commas: object still gets one
    // before "empty", after drives has been filled and closed.
    JsonList object = openJsonObject();
    putJsonNumber(object, "format", 1);
    beginJsonMember(object, "none");
    openJsonArray();
    closeJsonArray();
    beginJsonMember(object, "drives");
    JsonList drives = openJsonArray();
    for (int i = 0; i < 3; ++i) {
      beginJsonElement(drives);
      JsonList drive = openJsonObject();
      putJsonBool(drive, "editable", i == 1);
      putJsonNull(drive, "menu");
      closeJsonObject();
    }
    closeJsonArray();
    beginJsonMember(object, "empty");
    openJsonObject();
    closeJsonObject();
    putJsonText(object, "kind", "a\"b");
    // The length is passed because the leading NUL would end a C string at once.
    putJsonBytes(object, "name", "\0\x7f", 2);
    putJsonNumber(object, std::string(60, 'n'), 60);
    putJsonNumber(object, std::string(61, 'n'), 61);
    closeJsonObject();
  });
  EXPECT_EQ(R"({"format":1,"none":[],"drives":[{"editable":false,"menu":null},)"
            R"({"editable":true,"menu":null},{"editable":false,"menu":null}],"empty":{},)"
            R"("kind":"a\"b","name":"\u0000\u007f",")" +
                std::string(60, 'n') + "\":60,\"" + std::string(61, 'n') + "\":61}",
            run.output);
  EXPECT_EQ(-1, run.status);
}

}  // namespace
