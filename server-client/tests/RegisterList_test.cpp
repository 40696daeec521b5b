/*
 * Checks the text format of register lists without a form: WriteRegisterList turns two tables of
 * 65536 registers and two lists of 26 keys into text, and ReadRegisterList parses text into a
 * RegisterListImage or fails with a message. Writer tests compare exact lines, reader tests run a
 * table of small inputs, and a round trip joins the two. A last test feeds random and damaged text
 * to the reader and checks that the image keeps its sizes. The helpers supply consecutive keys,
 * split written text into lines and build the image that a read starts from.
 */
#include "RegisterList.h"
#include "sysutils.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Gives the keys of a list that starts at the given address: Keys(255) runs from 255 to 280.
std::array<int32_t, RegisterListKeys> Keys(int first) {
    std::array<int32_t, RegisterListKeys> keys{};
    for (int i = 0; i < RegisterListKeys; ++i)
        keys[i] = first + i;
    return keys;
}

// The closing line end makes split return one empty piece after the last line, and that piece is
// removed so indexes and counts refer to real lines.
QStringList Lines(const QByteArray& text) {
    EXPECT_TRUE(text.endsWith("\r\n"));
    QStringList lines = QString::fromLatin1(text).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

// The keys start as 0 to 25, so a test can tell a row the file set from one it left alone.
RegisterListImage StartImage() {
    RegisterListImage image;
    for (int i = 0; i < RegisterListKeys; ++i) {
        image.inputKeys << QString::number(i);
        image.holdingKeys << QString::number(i);
    }
    return image;
}

TEST(RegisterListWriter, EmptyTablesGiveOnlyTheFrame) {
    const std::vector<uint16_t> zero(65536, 0);
    const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QStringList lines =
        Lines(WriteRegisterList(zero.data(), zero.data(), Keys(0), Keys(0), when));
    // Two header lines, #EOR, 26 input keys, #EOVLI, 26 holding keys, #EOVLH and four closing
    // lines make 61. Registers that are zero get no line, so no data stands between header and
    // #EOR.
    ASSERT_EQ(lines.size(), 2 + 1 + 26 + 1 + 26 + 1 + 4);
    EXPECT_EQ(lines[0], QStringLiteral("#Ostrel 1.8.2"));
    EXPECT_EQ(lines[1], QStringLiteral("//"));
    EXPECT_EQ(lines[2], QStringLiteral("#EOR"));
    EXPECT_EQ(lines[3], QStringLiteral("0"));
    EXPECT_EQ(lines[28], QStringLiteral("25"));
    EXPECT_EQ(lines[29], QStringLiteral("#EOVLI"));
    EXPECT_EQ(lines[56], QStringLiteral("#EOVLH"));
    EXPECT_EQ(lines[57], QStringLiteral("//"));
    // The counts are the total, then input and holding registers written.
    EXPECT_EQ(lines[58], QStringLiteral("// 0 (0/0)"));
    EXPECT_EQ(lines[59],
              QStringLiteral("// ") + DateToStr(when) + QLatin1Char(' ') + TimeToStr(when));
    EXPECT_EQ(lines[60], QStringLiteral("#EOF"));
}

TEST(RegisterListWriter, DataLinesInAddressOrderInputFirst) {
    std::vector<uint16_t> input(65536, 0), holding(65536, 0);
    input[0] = 5;
    holding[0] = 7;
    holding[65535] = 65535;
    const QStringList lines =
        Lines(WriteRegisterList(input.data(), holding.data(), Keys(100), Keys(255), QDateTime()));
    // A line's number is 1000000 plus the address for input and 2000000 plus the address for
    // holding, so holding register 65535 becomes 2065535. Input lines come first, each table in
    // address order.
    EXPECT_EQ(lines.mid(2, 4),
              (QStringList{QStringLiteral("1000000|5"), QStringLiteral("2000000|7"),
                           QStringLiteral("2065535|65535"), QStringLiteral("#EOR")}));
    // Two header lines, three data lines and #EOR put the first input key at index 6. The holding
    // keys start 26 keys and one marker later, at index 33.
    EXPECT_EQ(lines[6], QStringLiteral("100"));
    EXPECT_EQ(lines[6 + 26 + 1], QStringLiteral("255"));
    EXPECT_EQ(lines[6 + 26 + 1 + 25], QStringLiteral("280"));
    EXPECT_TRUE(lines.contains(QStringLiteral("// 3 (1/2)")));
}

// One input text with its expected result. A failing case is judged by its message alone, so its
// address and key columns are just fillers.
struct ReadCase {
    const char* name;
    const char* text;
    bool hex;
    bool ok;
    int inputAddress, inputValue; // -1: not checked
    int holdingAddress, holdingValue;
    int keyRow; // checks holdingKeys[keyRow] (or inputKeys when < 0)
    const char* key;
    const char* error = ""; // part of the message
};

// Values keep their low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. A line without a bar
// names its register and is also its own value: 2000001 is holding register 1 with 2000001 &
// 0xFFFF = 33921. Markers are counted, not matched by name: after two #EOVLH lines the reader is
// in the holding keys, so 5 lands in row 0. A third marker starts a section whose lines are
// ignored. A comment must begin in the first column; an indented one is parsed as data and
// refused.
const ReadCase kReadCases[] = {
    {"data with trailing blanks", "1000005|123   \r\n", false, true, 5, 123, -1, 0, 0, "0"},
    {"lone LF ends a line", "1000005|1\n2000006|2\n", false, true, 5, 1, 6, 2, 0, "0"},
    {"low 16 bits of the value", "1000005|70000\r\n", false, true, 5, 4464, -1, 0, 0, "0"},
    {"negative value", "2000001|-1\r\n", false, true, -1, 0, 1, 65535, 0, "0"},
    {"hexadecimal value", "2000001|$1F\r\n", false, true, -1, 0, 1, 31, 0, "0"},
    {"no bar: the whole line is the value", "2000001\r\n", false, true, -1, 0, 1, 2000001 & 0xFFFF,
     0, "0"},
    {"no markers changes no key", "2000009|9\r\n", false, true, -1, 0, 9, 9, 0, "0"},
    {"keys after #EOVLI fill holding from row 1", "#EOR\r\n7\r\n#EOVLI\r\n300\r\n301\r\n", false,
     true, -1, 0, -1, 0, 1, "301"},
    {"input keys", "#EOR\r\n 7 \r\n", false, true, -1, 0, -1, 0, -1, "7"},
    {"decimal key keeps its text", "#EOR\r\n#EOVLI\r\n+12\r\n", false, true, -1, 0, -1, 0, 0,
     "+12"},
    {"hex form turns 255 into 00FF", "#EOR\r\n#EOVLI\r\n255\r\n", true, true, -1, 0, -1, 0, 0,
     "00FF"},
    {"markers advance in any order", "#EOVLH\r\n#EOVLH\r\n5\r\n", false, true, -1, 0, -1, 0, 0,
     "5"},
    {"section 3 is ignored", "#EOR\r\n#EOVLI\r\n#EOVLH\r\nrubbish\r\n", false, true, -1, 0, -1, 0,
     0, "0"},
    {"#EOF ends reading", "2000001|4\r\n#EOF\r\nrubbish\r\n", false, true, -1, 0, 1, 4, 0, "0"},
    {"other # lines and comments are skipped", "#Ostrel 1.8.2\r\n//x\r\n\r\n \t\r\n2000002|3\r\n",
     false, true, -1, 0, 2, 3, 0, "0"},
    {"indented comment is a data line", " // note\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "'// note' is not"},
    {"bad value", "1000005|12a\r\n", false, false, -1, 0, -1, 0, 0, "0", "'12a' is not a valid"},
    {"register number above the input range", "1065536|1\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "'1065536|1' names no register"},
    {"register number below the input range", "0999999|1\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "'0999999|1' names no register"},
    {"register number above the holding range", "2065536|1\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "names no register"},
    {"negative register number", "-100000|1\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "names no register"},
    {"key out of range", "#EOR\r\n65536\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "'65536' is not a register address"},
    {"decimal key not a number", "#EOR\r\nabc\r\n", false, false, -1, 0, -1, 0, 0, "0",
     "'abc' is not a register address"},
    {"hexadecimal-form key not a number", "#EOR\r\nabc\r\n", true, false, -1, 0, -1, 0, 0, "0",
     "'abc' is not a valid integer value"},
};

TEST(RegisterListReader, ReadsTheGrammar) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh image, so nothing carries over from the case before.
        RegisterListImage image = StartImage();
        QString error;
        EXPECT_EQ(ReadRegisterList(QByteArray(c.text), c.hex, image, error), c.ok);
        if (!c.ok) {
            // Only part of the message is compared, and the image is not looked at after a
            // refusal.
            EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        if (c.inputAddress >= 0) {
            EXPECT_EQ(image.input[c.inputAddress], c.inputValue);
        }
        if (c.holdingAddress >= 0) {
            EXPECT_EQ(image.holding[c.holdingAddress], c.holdingValue);
        }
        // A negative keyRow stands for row 0 of the input keys. Cases without keys of their own
        // expect the starting 0, which shows that their data lines left the keys alone.
        const QStringList& keys = c.keyRow < 0 ? image.inputKeys : image.holdingKeys;
        EXPECT_EQ(keys[c.keyRow < 0 ? 0 : c.keyRow], QString::fromLatin1(c.key));
    }
}

TEST(RegisterListReader, TwentySeventhKeyIsRefused) {
    QByteArray text = "#EOR\r\n";
    // Keys 100 to 125 fill rows 0 to 25 exactly, so the limit itself is still accepted.
    for (int i = 0; i < 26; ++i)
        text += QByteArray::number(100 + i) + "\r\n";
    RegisterListImage image = StartImage();
    QString error;
    ASSERT_TRUE(ReadRegisterList(text, false, image, error));
    EXPECT_EQ(image.inputKeys[25], QStringLiteral("125"));
    text += "126\r\n";
    // The image is renewed so the size check below concerns the refused read alone: the 27th key
    // must not be appended.
    image = StartImage();
    EXPECT_FALSE(ReadRegisterList(text, false, image, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("More than 26 register addresses")))
        << error.toStdString();
    EXPECT_EQ(image.inputKeys.size(), 26);
}

TEST(RegisterListFormat, RoundTripRestoresEverything) {
    // The fixed seed gives the same draws in each run.
    std::mt19937 random(7);
    std::vector<uint16_t> input(65536), holding(65536);
    for (int i = 0; i < 65536; ++i) {
        // About a third of the registers are zero and so have no line. They match only if the
        // reader leaves zero where the text says nothing.
        input[i] = random() % 3 == 0 ? 0 : static_cast<uint16_t>(random());
        holding[i] = random() % 3 == 0 ? 0 : static_cast<uint16_t>(random());
    }
    std::array<int32_t, RegisterListKeys> inputKeys{}, holdingKeys{};
    for (int i = 0; i < RegisterListKeys; ++i) {
        // These keys are unrelated to each other, so the format must store each of the 26 and not
        // just the first.
        inputKeys[i] = static_cast<int32_t>(random() % 65536);
        holdingKeys[i] = static_cast<int32_t>(random() % 65536);
    }
    const QByteArray text = WriteRegisterList(input.data(), holding.data(), inputKeys, holdingKeys,
                                              QDateTime::currentDateTime());
    // The text holds decimal keys in either case; the flag only picks the form they take in the
    // image. A key of 255 comes back as 255 or as 00FF.
    for (bool hex : {false, true}) {
        RegisterListImage image = StartImage();
        QString error;
        ASSERT_TRUE(ReadRegisterList(text, hex, image, error)) << error.toStdString();
        EXPECT_EQ(image.input, input);
        EXPECT_EQ(image.holding, holding);
        for (int i = 0; i < RegisterListKeys; ++i) {
            EXPECT_EQ(image.inputKeys[i],
                      hex ? IntToHex(inputKeys[i], 4) : QString::number(inputKeys[i]));
            EXPECT_EQ(image.holdingKeys[i],
                      hex ? IntToHex(holdingKeys[i], 4) : QString::number(holdingKeys[i]));
        }
    }
}

// Random and mutated files: the reader must neither crash nor write outside
// its tables (the sanitizers watch), and its key lists keep 26 entries.
TEST(RegisterListFuzz, RandomAndMutatedFilesAreSafe) {
    std::vector<uint16_t> input(65536, 0), holding(65536, 0);
    input[3] = 33;
    holding[65535] = 9;
    const QByteArray valid = WriteRegisterList(input.data(), holding.data(), Keys(0), Keys(40),
                                               QDateTime::currentDateTime());
    // Characters the grammar uses, so that random text often gets past the first checks and
    // reaches deeper branches.
    const QByteArray alphabet = "0123456789|#$xX+- \t\r\n/EORVLIHF";
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        // One round in three is pure random text of 0 to 399 characters. Of these, odd rounds draw
        // any byte value and even rounds draw from the alphabet: round 3 uses bytes, round 6 the
        // alphabet.
        if (round % 3 == 0) {
            const int size = static_cast<int>(random() % 400);
            for (int i = 0; i < size; ++i)
                text += round % 2 ? static_cast<char>(random() % 256)
                                  : alphabet[static_cast<int>(random() % alphabet.size())];
        } else {
            text = valid;
            // One to eight edits hit the valid text. It is over 250 bytes long and eight removals
            // take at most 8 * 12 = 96, so the text never becomes empty and the modulo by its size
            // never divides by zero.
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits; ++e) {
                const int at = static_cast<int>(random() % text.size());
                switch (random() % 4) {
                case 0:
                    text[at] = alphabet[static_cast<int>(random() % alphabet.size())];
                    break;
                case 1:
                    text.insert(at, alphabet.mid(static_cast<int>(random() % alphabet.size()), 1));
                    break;
                case 2:
                    text.remove(at, 1 + static_cast<int>(random() % 12));
                    break;
                default:
                    // Copying up to 40 characters to another place can repeat markers and keys,
                    // which leads to surplus keys and shifted sections.
                    text.insert(at, text.mid(static_cast<int>(random() % text.size()), 40));
                    break;
                }
            }
        }
        RegisterListImage image = StartImage();
        QString error;
        if (ReadRegisterList(text, round % 5 == 0, image, error)) {
            ++accepted;
        } else {
            // A refusal must come with a message, since the message is what the user gets to see.
            EXPECT_FALSE(error.isEmpty());
        }
        // The sizes must hold after refused reads as well as accepted ones.
        ASSERT_EQ(image.input.size(), 65536u);
        ASSERT_EQ(image.holding.size(), 65536u);
        ASSERT_EQ(image.inputKeys.size(), RegisterListKeys);
        ASSERT_EQ(image.holdingKeys.size(), RegisterListKeys);
    }
    // If no text were accepted, the loop would have tested refusals alone.
    EXPECT_GT(accepted, 0);
    RegisterListImage image = StartImage();
    QString error;
    // The undamaged text must still read back, which shows that the mutations started from a valid
    // list.
    ASSERT_TRUE(ReadRegisterList(valid, false, image, error));
    EXPECT_EQ(image.input, input);
    EXPECT_EQ(image.holding, holding);
    EXPECT_EQ(image.holdingKeys[0], QStringLiteral("40"));
}

} // namespace
