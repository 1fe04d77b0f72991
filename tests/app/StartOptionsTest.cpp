// The start's command line, as SplitCommandLine cuts it, read into the one options value that the
// usage, the dictionary rebuilds, the conversion and the hand-over take.
#include <gtest/gtest.h>

#include "app/StartOptions.h"

// Runs each row of a table of command-line pieces through StartOptions::FromPieces and compares
// the result with the row. It checks the four conversion fields, whether the start converts, and
// the help, herd-rebuild, national-rebuild and only-rebuilds flags. It also checks whether the
// problem text starts with the missing-file-name message. The rows show several rules: option
// letters are matched in either case, values are trimmed, and a repeated option keeps its last
// value, so "f a", "f b" reads "b". The output and log defaults come from modNational.
TEST(StartOptionsTest, Table)
{
    const QString out = modNational::GetDefaultIsoOutFile();
    const QString log = modNational::GetDefaultIsoLogFile();
    // Bit values, so one int holds every expected flag of a row; for example Herd | OnlyRebuilds
    // is 2 + 8 = 10.
    enum Flag { None = 0, Help = 1, Herd = 2, National = 4, OnlyRebuilds = 8, NoFileName = 16 };
    struct Case {
        QStringList pieces;
        modNational::CommandLineOptions conversion;
        int flags;
    } cases[] = {
        {{}, {"", out, log, ""}, None},
        {{"f in.txt"}, {"in.txt", out, log, ""}, None},
        {{"F  in file.txt ", "O out.txt", "l log.txt", "D HERD7"},
         {"in file.txt", "out.txt", "log.txt", "HERD7"},
         None},
        {{"f a", "f b"}, {"b", out, log, ""}, None},
        // An option with a blank and no value leaves its value empty: an earlier run's is used.
        {{"f in.txt", "o "}, {"in.txt", "", log, ""}, None},
        {{"s tarvo_dd"}, {"", out, log, ""}, Herd | OnlyRebuilds},
        {{"s tarvo_dd", "S SORVO_DD "}, {"", out, log, ""}, Herd | National | OnlyRebuilds},
        {{"s sorvo_dd", "f in.txt"}, {"in.txt", out, log, ""}, National},
        {{"s sorvo_dd", "x"}, {"", out, log, ""}, National},
        {{"s other"}, {"", out, log, ""}, None},
        {{"f"}, {"", out, log, ""}, NoFileName},
        {{"F "}, {"", out, log, ""}, NoFileName},
        {{"--help"}, {"", out, log, ""}, Help},
        {{"f in.txt", "H"}, {"in.txt", out, log, ""}, Help},
        {{"h x"}, {"", out, log, ""}, None},
        {{"in.txt"}, {"", out, log, ""}, None},
    };
    for (const Case &c : cases) {
        // Joins the pieces with '|' so that a failing row names itself in the output.
        SCOPED_TRACE(c.pieces.join(QLatin1Char('|')).toStdString());
        const StartOptions start = StartOptions::FromPieces(c.pieces);
        EXPECT_EQ(start.conversion.inFile, c.conversion.inFile);
        EXPECT_EQ(start.conversion.outFile, c.conversion.outFile);
        EXPECT_EQ(start.conversion.logFile, c.conversion.logFile);
        EXPECT_EQ(start.conversion.database, c.conversion.database);
        // A start is expected to convert exactly when it ends up with a non-empty input file.
        EXPECT_EQ(start.Converts(), !c.conversion.inFile.isEmpty());
        EXPECT_EQ(start.helpAsked, (c.flags & Help) != 0);
        EXPECT_EQ(start.rebuildHerdDict, (c.flags & Herd) != 0);
        EXPECT_EQ(start.rebuildNationalDict, (c.flags & National) != 0);
        EXPECT_EQ(start.onlyDictionaryRebuilds, (c.flags & OnlyRebuilds) != 0);
        // Only the rows "f" and "F " carry NoFileName: each gives the file option with no name
        // after it.
        EXPECT_EQ(start.Problem().startsWith(QLatin1String("-f needs the file name")), (c.flags & NoFileName) != 0);
    }
}
