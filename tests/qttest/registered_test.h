// Test classes of a QtTest program that holds several of them. Each class is registered with the
// application its process needs; the program's main (qt_test_main.cpp) runs one class, or one slot
// of it, per process, so that CTest can run every slot as a test of its own.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <memory>
#include <type_traits>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#endif

namespace norvane::testing {

struct RegisteredTest {
    const QMetaObject* metaObject;
    std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)> makeApplication;
    std::function<std::unique_ptr<QObject>()> makeTest;
};

// Adds a test class to the program; returns a value only so that a namespace-scope variable can
// register it before main runs.
bool registerTest(RegisteredTest test);

template <typename Application>
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) {
    auto application = std::make_unique<Application>(argc, argv);
#ifdef QT_GUI_LIB
    // Fonts and widgets measure alike on every machine, as under QTEST_MAIN.
    if constexpr (std::is_base_of_v<QGuiApplication, Application>) {
        application->setAttribute(Qt::AA_Use96Dpi, true);
    }
#endif
    return application;
}

// The application QTEST_MAIN would make for this program: widgets where it links QtWidgets.
inline std::unique_ptr<QCoreApplication> makeDefaultApplication(int& argc, char** argv) {
#ifdef QT_WIDGETS_LIB
    return makeApplication<QApplication>(argc, argv);
#elif defined(QT_GUI_LIB)
    return makeApplication<QGuiApplication>(argc, argv);
#else
    return makeApplication<QCoreApplication>(argc, argv);
#endif
}

}  // namespace norvane::testing

#define NORVANE_TEST_CONCAT_INNER(a, b) a##b
#define NORVANE_TEST_CONCAT(a, b) NORVANE_TEST_CONCAT_INNER(a, b)

// NORVANE_QT_TEST(Class): registers Class with the application QTEST_MAIN would give it (every
// QtTest program links Qt Widgets, so a QApplication).
// NORVANE_QT_TEST_WITH(Class, makeApplication): with the application that
// makeApplication(int& argc, char** argv) returns (and whatever it does first).
#define NORVANE_QT_TEST_WITH(TestClass, makeApplicationFunction)                                 \
    [[maybe_unused]] static const bool NORVANE_TEST_CONCAT(registered_, __LINE__) =              \
        ::norvane::testing::registerTest({&TestClass::staticMetaObject, makeApplicationFunction, \
                                          [] { return std::make_unique<TestClass>(); }})
#define NORVANE_QT_TEST(TestClass) \
    NORVANE_QT_TEST_WITH(TestClass, &::norvane::testing::makeDefaultApplication)
// NORVANE_QT_GUILESS_TEST(Class): with a QCoreApplication, as QTEST_GUILESS_MAIN.
#define NORVANE_QT_GUILESS_TEST(TestClass) \
    NORVANE_QT_TEST_WITH(TestClass, &::norvane::testing::makeApplication<QCoreApplication>)
