// The strict record reader against the kind rules, one table of cases.
#include <gtest/gtest.h>

#include "model/RecordReader.hpp"

namespace palvero::detail {
namespace {

// The least a type needs for the reader: a record name, which appears in failure texts, and a
// static read that binds each key to a field.
struct Inner {
    static constexpr std::string_view kRecordName = "Inner";
    std::optional<std::string> name;
    static void read(RecordReader& r, Inner& out) { r.text("name", out.name); }
};

// Has a field for each kind of value the table tries. The field's type decides whether a key is
// required: the plain string id must be present, while the optional ones may be absent or null.
struct Sample {
    static constexpr std::string_view kRecordName = "Sample";
    std::string id;
    std::optional<std::int64_t> count;
    std::optional<double> at;
    std::optional<bool> flag;
    std::optional<std::vector<std::string>> tags;
    std::optional<Inner> inner;
    std::optional<std::vector<Inner>> list;
    // The order of these calls is the order in which failures are found. With both flag and count
    // wrong, count is reported because it is bound first.
    static void read(RecordReader& r, Sample& out) {
        r.text("id", out.id)
            .integer("count", out.count)
            .number("at", out.at)
            .boolean("flag", out.flag)
            .texts("tags", out.tags)
            .record("inner", out.inner)
            .records("list", out.list);
    }
};

struct Case {
    const char* json;
    bool reads;
    const char* failureMentions;  // a fragment of the description when the read fails
};

class RecordReaderTable : public ::testing::TestWithParam<Case> {};

// Runs a row through the reader and checks the outcome, then looks for the expected fragment in
// the failure text.
TEST_P(RecordReaderTable, FollowsTheKindRules) {
    const Case& c = GetParam();
    std::string failure;
    auto sample = RecordReader::read<Sample>(Json::parse(c.json), &failure);
    EXPECT_EQ(sample.has_value(), c.reads) << c.json << " -> " << failure;
    if (!c.reads) {
        EXPECT_NE(failure.find(c.failureMentions), std::string::npos) << failure;
    }
}

// Kinds are not converted: "5" is no integer, 1 no boolean and true no number. 5.0 does pass as an
// integer because nothing is lost, while 1.5 and 9223372036854775808, one past the 64-bit limit,
// fail. Failures in nested records give the path with positions counted from 0, so "list[1].name"
// is the second element.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReaderTable,
    ::testing::Values(
        Case{R"({"id":"a"})", true, ""}, Case{R"({"id":"a","extra":[1,2]})", true, ""},
        Case{R"({"id":"a","count":null,"at":null,"flag":null,"tags":null})", true, ""},
        Case{R"({})", false, "\"id\": required key is missing"},
        Case{R"({"id":null})", false, "\"id\": required key is null"},
        Case{R"({"ID":"a"})", false, "missing"}, Case{R"({"id":1})", false, "expected a string"},
        Case{R"({"id":"a","count":"5"})", false, "count"}, Case{R"({"id":"a","count":5.0})", true, ""},
        Case{R"({"id":"a","count":1.5})", false, "not an integer"},
        Case{R"({"id":"a","count":9223372036854775807})", true, ""},
        Case{R"({"id":"a","count":9223372036854775808})", false, "fits 64 bits"},
        Case{R"({"id":"a","count":1e300})", false, "fits 64 bits"},
        Case{R"({"id":"a","count":true})", false, "found a boolean"}, Case{R"({"id":"a","at":3})", true, ""},
        Case{R"({"id":"a","at":"3"})", false, "\"at\""},
        Case{R"({"id":"a","flag":1})", false, "expected a boolean"},
        Case{R"({"id":"a","tags":["x",null]})", false, "element 1"},
        Case{R"({"id":"a","tags":"x"})", false, "tags"}, Case{R"({"id":"a","inner":{}})", true, ""},
        Case{R"({"id":"a","inner":"x"})", false, "Inner: inner: expected an object"},
        Case{R"({"id":"a","inner":{"name":2}})", false, "\"inner.name\""},
        Case{R"({"id":"a","list":[{},{"name":false}]})", false, "\"list[1].name\""},
        Case{R"([])", false, "expected an object"},
        // The first failing field in declaration order is the one reported.
        Case{R"({"id":"a","flag":0,"count":"x"})", false, "\"count\""}));

// Checks the stored values, which the table leaves open.
TEST(RecordReader, KeepsValuesOfAGoodRecord) {
    auto s = RecordReader::read<Sample>(
        Json::parse(R"({"id":"a","count":7,"at":1.5,"flag":false,"tags":["t"],"list":[{"name":"n"}]})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->id, "a");
    EXPECT_EQ(s->count, 7);
    EXPECT_EQ(s->at, 1.5);
    // Passes only when the field holds false; an unset optional would not be equal to it.
    EXPECT_EQ(s->flag, false);
    EXPECT_EQ(s->tags, std::vector<std::string>{"t"});
    ASSERT_TRUE(s->list);
    EXPECT_EQ(s->list->at(0).name, "n");
    // The key is absent, so the nested record stays unset. An empty object, accepted in the table,
    // is a different input.
    EXPECT_FALSE(s->inner);
}

}  // namespace
}  // namespace palvero::detail
