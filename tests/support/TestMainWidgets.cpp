#include "Behaviour/Animation.h"
#include "Behaviour/ApplicationBehaviour.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // ctest lists every program before it runs it, on whatever load the machine has: a listing needs only the
    // names, not an application with its fonts, styles and behaviour.
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Screens are measured settled: animations end at once unless a test of the motion turns them back on.
    varnel::MacTheme::setInstantMotion(true);
    varnel::installApplicationBehaviour(app);
    return RUN_ALL_TESTS();
}
