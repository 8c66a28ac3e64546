// Names for files made from dates and from text the user typed.
#include "platform/FileNames.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

TEST(FileNames, ShortDatesNameOneFileInEveryLocale)
{
    const QDate date(2024, 12, 3);
    // American and German short dates carry "/" and ".", the C locale blanks.
    EXPECT_EQ(files::ShortDateForFileName(date, QLocale(QLocale::English, QLocale::UnitedStates)), "12-3-24");
    EXPECT_EQ(files::ShortDateForFileName(date, QLocale(QLocale::German, QLocale::Germany)), "03.12.24");
    EXPECT_EQ(files::SafeFileName(QStringLiteral("a/b\\c:d\x01" "e")), "a-b-c-d-e");
}
