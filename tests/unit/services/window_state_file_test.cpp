#include <gtest/gtest.h>

#include "services/window_state_file.h"

namespace velko::services {
namespace {

const SavedWindowState SAMPLE{.width = 1372, .height = 848, .x = -8, .y = 20, .prev_x = 100, .prev_y = -200,
                              .maximized = true, .visible = true, .decorated = true, .fullscreen = false};

const char* const SAMPLE_TEXT =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1372,\n"
    "    \"height\": 848,\n"
    "    \"x\": -8,\n"
    "    \"y\": 20,\n"
    "    \"prev_x\": 100,\n"
    "    \"prev_y\": -200,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  }\n"
    "}";

// A record's members with one of them replaced (or left out, for an empty value).
std::string record_with(const std::string& member, const std::string& value) {
    const std::pair<const char*, const char*> members[] = {
        {"width", "10"},        {"height", "20"},     {"x", "1"},          {"y", "2"},
        {"prev_x", "3"},        {"prev_y", "4"},      {"maximized", "false"}, {"visible", "true"},
        {"decorated", "false"}, {"fullscreen", "false"}};
    std::string text = "{";
    for (const auto& [name, standard] : members) {
        std::string shown = name == member ? value : standard;
        if (shown.empty()) continue;
        if (text.size() > 1) text += ",";
        text += "\"" + std::string(name) + "\":" + shown;
    }
    return text + "}";
}

TEST(WindowStateFile, IsWrittenIndentedWithTheMembersInTheirOrderAndNoFinalLineEnd) {
    EXPECT_EQ(write_window_states({{"main", SAMPLE}}), SAMPLE_TEXT);
    EXPECT_EQ(write_window_states({}), "{}");
    std::string two = write_window_states({{"main", SAMPLE}, {"other", SavedWindowState{.width = 4294967295u,
                                                                                         .x = -2147483647 - 1}}});
    EXPECT_NE(two.find("  },\n  \"other\": {\n    \"width\": 4294967295,\n    \"height\": 0,\n"
                       "    \"x\": -2147483648,\n"),
              std::string::npos)
        << two;
    EXPECT_TRUE(two.ends_with("    \"fullscreen\": false\n  }\n}")) << two;
}

TEST(WindowStateFile, ReadsWhatItWrites) {
    Result<WindowStates> read = read_window_states(SAMPLE_TEXT);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, (WindowStates{{"main", SAMPLE}}));
}

struct Accepted {
    const char* name;
    std::string text;
    SavedWindowState expected;  // of "main"
};

TEST(WindowStateFile, AcceptsAnyObjectOfThatShape) {
    const SavedWindowState standard{.width = 10, .height = 20, .x = 1, .y = 2, .prev_x = 3, .prev_y = 4,
                                    .maximized = false, .visible = true, .decorated = false};
    const Accepted cases[] = {
        {"white space around", " \t\r\n{\"main\":" + record_with("", "") + "}\n\t \r", standard},
        {"other order",
         R"({"main":{"fullscreen":false,"decorated":false,"visible":true,"maximized":false,)"
         R"("prev_y":4,"prev_x":3,"y":2,"x":1,"height":20,"width":10}})",
         standard},
        {"unknown members skipped",
         R"({"main":{"zoom":[1,{"a":null}],"width":10,"height":20,"x":1,"y":2,"prev_x":3,"prev_y":4,)"
         R"("maximized":false,"visible":true,"decorated":false,"fullscreen":false,"title":"x"}})",
         standard},
        {"largest sizes", "{\"main\":" + record_with("width", "4294967295") + "}",
         [&] { SavedWindowState s = standard; s.width = 4294967295u; return s; }()},
        {"zero height", "{\"main\":" + record_with("height", "0") + "}",
         [&] { SavedWindowState s = standard; s.height = 0; return s; }()},
        {"lowest x", "{\"main\":" + record_with("x", "-2147483648") + "}",
         [&] { SavedWindowState s = standard; s.x = -2147483647 - 1; return s; }()},
        {"highest prev_y", "{\"main\":" + record_with("prev_y", "2147483647") + "}",
         [&] { SavedWindowState s = standard; s.prev_y = 2147483647; return s; }()},
        {"minus zero", "{\"main\":" + record_with("y", "-0") + "}",
         [&] { SavedWindowState s = standard; s.y = 0; return s; }()},
    };
    for (const Accepted& c : cases) {
        Result<WindowStates> read = read_window_states(c.text);
        ASSERT_TRUE(read) << c.name << ": " << read.error().message;
        ASSERT_EQ(read->size(), 1u) << c.name;
        EXPECT_EQ(read->at("main"), c.expected) << c.name;
    }
}

TEST(WindowStateFile, KeepsRecordsOfEveryLabelButNotTheUnknownMembers) {
    std::string text = "{\"main\":" + record_with("", "") + ",\"other\":" +
                       record_with("zoom", "").insert(1, "\"zoom\":1.5,") + "}";
    Result<WindowStates> read = read_window_states(text);
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ(read->at("other").width, 10u);
    EXPECT_EQ(write_window_states(*read).find("zoom"), std::string::npos);
}

struct Refused {
    const char* name;
    std::string text;
};

TEST(WindowStateFile, RefusesTheWholeFileForAnythingElse) {
    auto main_record = [](const std::string& member, const std::string& value) {
        return "{\"main\":" + record_with(member, value) + "}";
    };
    const Refused cases[] = {
        {"empty", ""},
        {"only white space", " \n"},
        {"an array", "[]"},
        {"null", "null"},
        {"a number", "7"},
        {"a string", "\"main\""},
        {"trailing text", main_record("", "") + " x"},
        {"a second object", "{}{}"},
        {"truncated", main_record("", "").substr(0, 40)},
        {"a byte-order mark", "\xEF\xBB\xBF{}"},
        {"a comment", "{} // saved"},
        {"a record that is no object", R"({"main":[1,2]})"},
        {"a record that is a number", R"({"main":1})"},
        {"a missing member", main_record("prev_y", "")},
        {"another missing member", main_record("fullscreen", "")},
        {"a repeated member", "{\"main\":" + record_with("", "").insert(1, "\"x\":5,") + "}"},
        {"a repeated label", "{\"main\":" + record_with("", "") + ",\"main\":" + record_with("", "") + "}"},
        {"a negative width", main_record("width", "-1")},
        {"a width beyond 32 bits", main_record("width", "4294967296")},
        {"an x beyond 32 bits", main_record("x", "2147483648")},
        {"a y below 32 bits", main_record("y", "-2147483649")},
        {"a huge number", main_record("prev_x", "100000000000000000000")},
        {"a fraction", main_record("height", "20.5")},
        {"a whole fraction", main_record("height", "20.0")},
        {"an exponent", main_record("width", "1e2")},
        {"a string number", main_record("x", "\"1\"")},
        {"a number for a boolean", main_record("maximized", "1")},
        {"null for a boolean", main_record("visible", "null")},
        {"a string for a boolean", main_record("decorated", "\"true\"")},
        {"a boolean for a number", main_record("prev_x", "true")},
        {"a bad second record", "{\"main\":" + record_with("", "") + ",\"b\":" + record_with("y", "0.5") + "}"},
        {"invalid UTF-8", "{\"m\xff\":" + record_with("", "") + "}"},
    };
    for (const Refused& c : cases) {
        Result<WindowStates> read = read_window_states(c.text);
        EXPECT_FALSE(read) << c.name << " was read";
    }
}

}  // namespace
}  // namespace velko::services
