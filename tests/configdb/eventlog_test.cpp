/*
 * Checks the event-log helpers: how a stored time stamp, type and object become text, which stored
 * entries become lines, and how lines are written as CSV and as a tab-separated table. Times below
 * the first accepted second, and negative times, print as the plain number. Type or object values
 * with no name print as their decimal value.
 */
#include "configdb/eventlog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace dalv::configdb;

namespace {

TEST(eventLog, TimeStampIsUtcWhenPlausibleElseTheNumber) {
    // The cases reach from one second below the lower limit up to the largest int32, plus small
    // and negative values.
    static const struct {
        std::int32_t datetime;
        const char* expected;
    } cases[] = {
        {946684799, "946684799"},  // one second before 2000-01-01
        {946684800, "2000-01-01 00:00:00"},
        {951782400, "2000-02-29 00:00:00"},  // leap day
        {1700000000, "2023-11-14 22:13:20"},
        {2147483647, "2038-01-19 03:14:07"},  // the largest stored value
        {1, "1"},
        {-1, "-1"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(eventTimeText(c.datetime), c.expected) << "datetime " << c.datetime;
}

TEST(eventLog, TypeAndObjectNamesDropThePrefix) {
    static const struct {
        std::uint8_t value;
        const char* type;
        const char* object;
    } cases[] = {
        {underlying(t_EvType::TYPE_NONE), "NONE", "NONE"},
        {underlying(t_EvType::TYPE_INPUT_OPEN), "INPUT_OPEN", "USER"},
        {underlying(t_EvObj::OBJ_ZONE), "INPUT_CLOSE", "ZONE"},
        {underlying(t_EvObj::OBJ_PROGRAM), "NOT_SEND", "PROGRAM"},
        {underlying(t_EvType::TYPE_ADEMCO_NOT_CONNECT), "ADEMCO_NOT_CONNECT", "15"},
        {underlying(t_EvType::TYPE_FAIL_SNAPSHOT), "FAIL_SNAPSHOT", "17"},
        {18, "18", "18"},
        {255, "255", "255"},
    };
    for (const auto& c : cases) {
        // int() makes a failing value print as a number instead of a character.
        EXPECT_EQ(eventTypeName(c.value), c.type) << "value " << int(c.value);
        EXPECT_EQ(eventObjectName(c.value), c.object) << "value " << int(c.value);
    }
}

TEST(eventLog, ListsStoredEntriesByEntryNumber) {
    // make_unique value-initialises the record, so the entries not set below stay empty and
    // produce no line.
    auto rec = std::make_unique<TDataRec>();
    auto set = [&](int i, t_EvType t, t_EvObj o, std::int32_t dt, std::uint16_t num, std::uint16_t value) {
        TEvents_t& e = rec->Events.EventsArray[i];
        e.Types = t;
        e.Objs = o;
        e.datetime = dt;
        e.ObjNum = num;
        e.value = value;
    };
    set(1023, t_EvType::TYPE_OUT_ON, t_EvObj::OBJ_OUTPUT, 1700000000, 4, 1);
    set(7, t_EvType::TYPE_INPUT_OPEN, t_EvObj::OBJ_ZONE, 12345, 2, 0);
    set(0, t_EvType(99), t_EvObj(42), 946684800, 65535, 65535);
    set(8, t_EvType::TYPE_ACCESS, t_EvObj::OBJ_USER, 0, 1, 1);  // no time stamp: no entry

    // Lines come in entry number order, which is the array index, not the order in which entries
    // were set.
    const std::vector<EventLine> expected = {
        {0, 946684800, "2000-01-01 00:00:00", "99", "42", 65535, 65535},
        {7, 12345, "12345", "INPUT_OPEN", "ZONE", 2, 0},
        {1023, 1700000000, "2023-11-14 22:13:20", "OUT_ON", "OUTPUT", 4, 1},
    };
    EXPECT_EQ(eventLog(*rec), expected);
    EXPECT_TRUE(eventLog(TDataRec{}).empty());
}

TEST(eventLog, CsvQuotesAsRfc4180AndTableIsTabSeparated) {
    const std::vector<EventLine> lines = {
        {3, 1, "1", "INPUT_OPEN", "ZONE", 2, 9},
        {4, 2, "a,b", "say \"hi\"", "two\nlines", 0, 65535},
    };
    // Fields with a comma, a quote or a line break are quoted, with quotes doubled, and every row
    // ends in CRLF; an empty list still gives the header.
    EXPECT_EQ(eventLogCsv(lines),
              "Entry,Time,Type,Object,Number,Value\r\n"
              "3,1,INPUT_OPEN,ZONE,2,9\r\n"
              "4,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",0,65535\r\n");
    EXPECT_EQ(eventLogCsv({}), "Entry,Time,Type,Object,Number,Value\r\n");
    // The table joins fields with tabs and ends rows with LF alone.
    EXPECT_EQ(eventLogTable({lines[0]}),
              "Entry\tTime\tType\tObject\tNumber\tValue\n"
              "3\t1\tINPUT_OPEN\tZONE\t2\t9\n");
}

}  // namespace
