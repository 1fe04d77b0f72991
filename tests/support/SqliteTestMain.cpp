// Test entry point of the test programs that run the milking statements: SQLite's process-wide
// settings are made first, as OrvexLink makes them at start-up, then as TestMain.cpp.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "national/HerdDatabase.h"

int main(int argc, char **argv)
{
    modNational::ConfigureSqlite();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
