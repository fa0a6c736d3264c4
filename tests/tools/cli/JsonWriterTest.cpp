// The JSON writer: a document written to a stream, a buffer at a time, is the text the
// writer keeps otherwise, and strings come out escaped so that they read back as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "CliRunSupport.h"
#include "JsonWriter.h"

namespace kestrion {
namespace {

// Strings whose characters to escape stand at every place of the eight bytes the writer
// looks at together, and at either end.
const std::string kStrings[] = {
    "",
    "plain text longer than eight bytes",
    "quote \" in the second eight",
    "\"at the start",
    "at the end\\",
    std::string("a nul \0 and a bell \a", 20),
    "tab\tnew line\ncarriage return\rform feed\fbackspace\b",
    "\x1f\x01\x7f unit separator, start of heading, delete",
    "UTF-8: \xc3\xa9t\xc3\xa9, \xe2\x82\xac 12, \xf0\x9f\x98\x80 and quote\"",
    "12345678\\2345678\"234567\x19",
};

// Everything one writer is asked to write: many records with every kind of value.
void WriteDocument(JsonWriter& json) {
    json.BeginObject();
    json.Key("strings").BeginArray();
    for (const std::string& text : kStrings) json.String(text);
    json.EndArray();
    json.Key("records").BeginArray();
    for (int i = 0; i < 5000; ++i) {
        json.BeginObject();
        json.Key("index").Int(i);
        json.Key("negative").Int(-7LL * i - 1'000'000'000'000LL);
        json.Key("real").Real(i / 7.0);
        json.Key("whole").Real(i);
        json.Key("name").String(u"S\u00e9rie " +
                                std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
        json.Key("flag").Bool(i % 2 == 0);
        json.Key("none").Null();
        json.Key("empty").BeginArray().EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

TEST(JsonWriter, AStreamGetsTheTextAWriterKeeps) {
    JsonWriter kept;
    WriteDocument(kept);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        JsonWriter streamed(stream);
        WriteDocument(streamed);
    }
    const std::string written = test::ReadStream(stream);
    std::fclose(stream);
    ASSERT_GT(kept.Text().size(), 256u * 1024) << "the document spans several buffers";
    EXPECT_EQ(written, kept.Text());

    const nlohmann::json j = nlohmann::json::parse(written);
    ASSERT_EQ(j.at("strings").size(), std::size(kStrings));
    for (std::size_t k = 0; k < std::size(kStrings); ++k)
        EXPECT_EQ(j.at("strings").at(k).get<std::string>(), kStrings[k]) << k;
    const auto& last = j.at("records").at(4999);
    EXPECT_EQ(last.at("negative").get<long long>(), -7LL * 4999 - 1'000'000'000'000LL);
    EXPECT_EQ(last.at("real").get<double>(), 4999 / 7.0);
    EXPECT_EQ(last.at("name").get<std::string>(), "S\xc3\xa9rie H");
    EXPECT_TRUE(last.at("none").is_null());
}

}  // namespace
}  // namespace kestrion
