#pragma once

// Runs the built codalba-batch, whose path the test's environment gives in
// CODALBA_BATCH, and collects what it wrote and how it ended.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

struct BatchOutcome {
  int exitCode = -1;
  bool crashed = false;
  std::string out;
  std::string err;
};

inline QString BatchProgram() {
  const char* path = std::getenv("CODALBA_BATCH");
  return path != nullptr ? QString::fromLocal8Bit(path) : QString();
}

// `environment` entries ("NAME=value") are set on top of the test's own,
// with the C.UTF-8 locale unless they name another.
inline QProcessEnvironment BatchEnvironment(const std::vector<std::string>& environment = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    env.insert(QString::fromStdString(entry.substr(0, equals)), QString::fromStdString(entry.substr(equals + 1)));
  }
  return env;
}

inline QStringList BatchArguments(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& a : arguments) list << QString::fromStdString(a);
  return list;
}

// `childSetup` runs in the child before the program starts (resource limits).
inline BatchOutcome RunBatch(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {},
                             const std::function<void()>& childSetup = {}) {
  BatchOutcome outcome;
  QProcess process;
  process.setProcessEnvironment(BatchEnvironment(environment));
  if (childSetup) process.setChildProcessModifier(childSetup);
  process.start(BatchProgram(), BatchArguments(arguments));
  if (!process.waitForStarted(20000)) {
    ADD_FAILURE() << "codalba-batch did not start: " << process.errorString().toStdString();
    return outcome;
  }
  process.closeWriteChannel();
  // No time limit: a slow machine must not fail the test.
  process.waitForFinished(-1);
  outcome.crashed = process.exitStatus() != QProcess::NormalExit;
  outcome.exitCode = process.exitCode();
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}
