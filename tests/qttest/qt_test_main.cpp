// The main of a QtTest program that holds several test classes (registered_test.h).
//
//   program --list               one line per test slot: "Class slot"
//   program Class [qtest args]   runs that class (a slot name among the arguments runs that slot)
//   program                      runs every class, each in a process of its own
//
// One class per process: each class gets the application it was registered with, and its
// environment (settings folders, variables set in initTestCase) cannot leak into another class.
#include <spawn.h>
#include <sys/wait.h>

#include <QMetaMethod>
#include <QTest>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tests/qttest/registered_test.h"

extern char** environ;

namespace norvane::testing {
namespace {

std::vector<RegisteredTest>& registeredTests() {
    static std::vector<RegisteredTest> tests;
    return tests;
}

// The slots QtTest runs as test functions: private, no parameters, neither a data function nor
// one of the set-up and clean-up functions.
bool isTestFunction(const QMetaMethod& method) {
    static const QByteArrayList kReserved = {"initTestCase", "initTestCase_data", "cleanupTestCase",
                                             "init", "cleanup"};
    const QByteArray name = method.name();
    return method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private &&
           method.parameterCount() == 0 && !name.endsWith("_data") && !kReserved.contains(name);
}

void listTestFunctions() {
    for (const RegisteredTest& test : registeredTests()) {
        const QMetaObject* meta = test.metaObject;
        for (int index = meta->methodOffset(); index < meta->methodCount(); ++index) {
            if (isTestFunction(meta->method(index))) {
                std::cout << meta->className() << ' ' << meta->method(index).name().constData()
                          << '\n';
            }
        }
    }
}

int runClass(const RegisteredTest& test, int argc, char** argv) {
    auto application = test.makeApplication(argc, argv);
    const std::unique_ptr<QObject> object = test.makeTest();
    return QTest::qExec(object.get(), argc, argv);
}

int runEveryClassApart(const char* program) {
    int failed = 0;
    for (const RegisteredTest& test : registeredTests()) {
        std::string className = test.metaObject->className();
        std::string self = program;
        char* arguments[] = {self.data(), className.data(), nullptr};
        pid_t child = 0;
        int status = 0;
        if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0 ||
            waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

bool registerTest(RegisteredTest test) {
    registeredTests().push_back(std::move(test));
    return true;
}

}  // namespace norvane::testing

int main(int argc, char** argv) {
    using namespace norvane::testing;
    if (argc < 2) {
        return runEveryClassApart(argv[0]);
    }
    if (std::strcmp(argv[1], "--list") == 0) {
        listTestFunctions();
        return 0;
    }
    for (const RegisteredTest& test : registeredTests()) {
        if (std::strcmp(argv[1], test.metaObject->className()) == 0) {
            // QtTest sees the program name and the arguments after the class.
            argv[1] = argv[0];
            return runClass(test, argc - 1, argv + 1);
        }
    }
    std::cerr << "No test class " << argv[1] << "; --list shows them\n";
    return 2;
}
