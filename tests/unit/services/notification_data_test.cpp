#include <gtest/gtest.h>

#include "services/notification/notification_data.h"

namespace velko::notification {
namespace {

int32_t fixed_id() { return 77; }

Result<NotificationData> read_text(const std::string& options_text) {
    return read_notification_options("{\"options\":" + options_text + "}", fixed_id);
}

struct RefusedCase {
    const char* options;
    const char* reason_part;  // what the reason must mention
};

// Every way the options can be malformed, one field at a time.
const RefusedCase REFUSED[] = {
    {R"({"title":"a","title":"b"})", "\"title\" appears twice"},
    {R"({"extra":{"k":1,"k":2}})", "\"k\" appears twice"},
    {R"({"id":2147483648})", "id must be a whole number"},
    {R"({"id":-2147483649})", "id must be a whole number"},
    {R"({"id":1.5})", "id must be a whole number"},
    {R"({"id":5.0})", "id must be a whole number"},
    {R"({"id":null})", "id must be a whole number"},
    {R"({"id":"5"})", "id must be a whole number"},
    {R"({"channelId":7})", "channelId must be a string or null"},
    {R"({"title":true})", "title must be a string or null, not a boolean"},
    {R"({"body":["b"]})", "body must be a string or null, not an array"},
    {R"({"largeBody":1})", "largeBody must be a string or null"},
    {R"({"summary":{}})", "summary must be a string or null"},
    {R"({"actionTypeId":0})", "actionTypeId must be a string or null"},
    {R"({"group":false})", "group must be a string or null"},
    {R"({"groupSummary":null})", "groupSummary must be a boolean, not null"},
    {R"({"sound":1})", "sound must be a string or null"},
    {R"({"inboxLines":"a"})", "inboxLines must be an array of strings"},
    {R"({"inboxLines":["a",2]})", "inboxLines[1] must be a string"},
    {R"({"inboxLines":null})", "inboxLines must be an array of strings, not null"},
    {R"({"icon":2})", "icon must be a string or null"},
    {R"({"largeIcon":2})", "largeIcon must be a string or null"},
    {R"({"iconColor":2})", "iconColor must be a string or null"},
    {R"({"attachments":{}})", "attachments must be an array"},
    {R"({"attachments":[{"id":"a"}]})", "attachments[0].url is missing"},
    {R"({"attachments":[{"url":"https://a.example/"}]})", "attachments[0].id is missing"},
    {R"({"attachments":[{"id":"a","url":"/relative/path"}]})", "attachments[0].url is not an absolute URL"},
    {R"({"attachments":[{"id":"a","url":"https://exa mple/"}]})", "attachments[0].url is not an absolute URL"},
    {R"({"attachments":[3]})", "attachments[0] must be an object"},
    {R"({"extra":[]})", "extra must be an object"},
    {R"({"ongoing":"yes"})", "ongoing must be a boolean"},
    {R"({"autoCancel":1})", "autoCancel must be a boolean"},
    {R"({"silent":null})", "silent must be a boolean, not null"},
    {R"({"schedule":"soon"})", "schedule must be an object or null"},
    {R"({"schedule":{}})", "exactly one of at, interval and every"},
    {R"({"schedule":{"at":{"date":"2030-01-01T00:00:00Z"},"every":{"interval":"day","count":1}}})",
     "exactly one of at, interval and every"},
    {R"({"schedule":{"later":{}}})", "unknown form later"},
    {R"({"schedule":{"at":{}}})", "schedule.at.date is missing"},
    {R"({"schedule":{"at":{"date":"tomorrow"}}})", "schedule.at.date is not an RFC 3339 date"},
    {R"({"schedule":{"at":{"date":"2030-01-01T00:00:00Z","repeating":1}}})", "schedule.at.repeating must be a boolean"},
    {R"({"schedule":{"interval":{"allowWhileIdle":true}}})", "schedule.interval.interval is missing"},
    {R"({"schedule":{"interval":{"interval":{"hour":24}}}})", "schedule.interval.interval.hour must be a whole number from 0 to 23"},
    {R"({"schedule":{"interval":{"interval":{"month":0}}}})", "month must be a whole number from 1 to 12"},
    {R"({"schedule":{"every":{"interval":"fortnight","count":1}}})", "schedule.every.interval names no known unit"},
    {R"({"schedule":{"every":{"interval":"day"}}})", "schedule.every.count is missing"},
    {R"({"schedule":{"every":{"interval":"day","count":-1}}})", "schedule.every.count must be a whole number"},
    {R"({"schedule":{"every":{"interval":"day","count":1,"allowWhileIdle":"no"}}})", "allowWhileIdle must be a boolean"},
    {R"("just a title")", "the options must be an object, not a string"},
    {R"(null)", "the options must be an object, not null"},
};

TEST(NotificationData, RefusesEveryMalformedField) {
    for (const RefusedCase& c : REFUSED) {
        Result<NotificationData> read = read_text(c.options);
        ASSERT_FALSE(read) << c.options;
        EXPECT_NE(read.error().message.find(c.reason_part), std::string::npos)
            << c.options << " gave: " << read.error().message;
    }
}

TEST(NotificationData, RefusesArgumentsWithoutOptionsOrNotAnObject) {
    EXPECT_EQ(read_notification_options("{}", fixed_id).error().message, "the argument is missing");
    EXPECT_FALSE(read_notification_options("[1]", fixed_id));
    EXPECT_FALSE(read_notification_options("{\"options\":{}", fixed_id));
    // A key repeated beside the options is as doubtful as one inside them.
    EXPECT_FALSE(read_notification_options(R"({"options":{},"options":{"title":"x"}})", fixed_id));
}

TEST(NotificationData, ReadsEveryFieldOfAFullOptionsObject) {
    Result<NotificationData> read = read_text(R"({
        "id": -2147483648, "channelId": "c", "title": "T", "body": "B",
        "schedule": {"at": {"date": "2030-05-01T08:30:00.000Z", "repeating": true, "allowWhileIdle": false}},
        "largeBody": "LB", "summary": "S", "actionTypeId": "A", "group": "G", "groupSummary": true,
        "sound": "Mail", "inboxLines": ["one", "two"], "icon": "i", "largeIcon": "li", "iconColor": "#fff",
        "attachments": [{"id": "a1", "url": "HTTPS://Example.COM/a/../b.png"}],
        "extra": {"any": [1, null, {"x": true}]}, "ongoing": true, "autoCancel": true, "silent": true,
        "tag": "unknown keys are ignored"})");
    ASSERT_TRUE(read) << read.error().message;
    const NotificationData& d = *read;
    EXPECT_EQ(d.id, -2147483648);
    EXPECT_EQ(d.channel_id, "c");
    EXPECT_EQ(d.title, "T");
    EXPECT_EQ(d.body, "B");
    ASSERT_TRUE(d.schedule);
    const auto& at = std::get<ScheduleAt>(*d.schedule);
    EXPECT_EQ(at.date.year, 2030);
    EXPECT_TRUE(at.repeating);
    EXPECT_EQ(d.large_body, "LB");
    EXPECT_EQ(d.summary, "S");
    EXPECT_EQ(d.action_type_id, "A");
    EXPECT_EQ(d.group, "G");
    EXPECT_TRUE(d.group_summary);
    EXPECT_EQ(d.sound, "Mail");
    EXPECT_EQ(d.inbox_lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(d.icon, "i");
    EXPECT_EQ(d.large_icon, "li");
    EXPECT_EQ(d.icon_color, "#fff");
    ASSERT_EQ(d.attachments.size(), 1u);
    EXPECT_EQ(d.attachments[0].id, "a1");
    EXPECT_EQ(d.attachments[0].url.href(), "https://example.com/b.png");
    EXPECT_EQ(d.extra.dump(), R"({"any":[1,null,{"x":true}]})");
    EXPECT_TRUE(d.ongoing);
    EXPECT_TRUE(d.auto_cancel);
    EXPECT_TRUE(d.silent);
}

TEST(NotificationData, MissingAndNullFieldsTakeTheirDefaults) {
    for (const char* options : {"{}", R"({"title":null,"body":null,"sound":null,"schedule":null,"icon":null})"}) {
        Result<NotificationData> read = read_text(options);
        ASSERT_TRUE(read) << options << ": " << read.error().message;
        EXPECT_EQ(read->id, 77) << "a missing id is drawn";
        EXPECT_FALSE(read->title);
        EXPECT_FALSE(read->body);
        EXPECT_FALSE(read->sound);
        EXPECT_FALSE(read->schedule);
        EXPECT_FALSE(read->group_summary || read->ongoing || read->auto_cancel || read->silent);
        EXPECT_TRUE(read->inbox_lines.empty());
        EXPECT_TRUE(read->attachments.empty());
        EXPECT_TRUE(read->extra.is_object() && read->extra.empty());
    }
}

TEST(NotificationData, ReadsTheThreeScheduleForms) {
    Result<NotificationData> interval = read_text(
        R"({"schedule":{"interval":{"interval":{"year":2030,"weekday":7,"hour":23,"second":0},"allowWhileIdle":true}}})");
    ASSERT_TRUE(interval) << interval.error().message;
    const auto& on = std::get<ScheduleOnInterval>(*interval->schedule);
    EXPECT_EQ(on.interval.year, 2030);
    EXPECT_EQ(on.interval.weekday, 7);
    EXPECT_EQ(on.interval.hour, 23);
    EXPECT_EQ(on.interval.second, 0);
    EXPECT_FALSE(on.interval.month);
    EXPECT_TRUE(on.allow_while_idle);

    Result<NotificationData> every = read_text(R"({"schedule":{"every":{"interval":"twoWeeks","count":3}}})");
    ASSERT_TRUE(every) << every.error().message;
    EXPECT_EQ(std::get<ScheduleEvery>(*every->schedule).interval, ScheduleUnit::TwoWeeks);
    EXPECT_EQ(std::get<ScheduleEvery>(*every->schedule).count, 3u);

    Result<NotificationData> at = read_text(R"({"schedule":{"at":{"date":"2030-01-01T00:00:00+02:00"}}})");
    ASSERT_TRUE(at) << at.error().message;
    EXPECT_EQ(std::get<ScheduleAt>(*at->schedule).date.offset_minutes, 120);
}

TEST(NotificationData, TakesTheEdgesOfTheIdRange) {
    EXPECT_EQ(read_text(R"({"id":2147483647})")->id, 2147483647);
    EXPECT_EQ(read_text(R"({"id":0})")->id, 0);
}

}  // namespace
}  // namespace velko::notification
