#pragma once

// Runs the built codalba-batch, whose path the test's environment gives in
// CODALBA_BATCH, and collects what it wrote and how it ended.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "file_test_support.h"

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

// Ctrl-C during a long run that writes a table to `folder`/table.txt: once
// the temporary file beside it grows, codalba-batch is interrupted, and must
// end with status 130, write nothing, and leave the old file as it was.
inline void ExpectInterruptLeavesTheOldTable(const std::vector<std::string>& arguments, const std::string& folder) {
  const std::string table = folder + "/table.txt";
  WriteBytes(table, "earlier content\r\n");
  QProcess process;
  process.setProcessEnvironment(BatchEnvironment());
  process.start(BatchProgram(), BatchArguments(arguments));
  ASSERT_TRUE(process.waitForStarted(20000));
  const auto growing = [&] {
    for (const std::string& name : TreeOf(folder)) {
      if (name != "table.txt" && std::filesystem::file_size(folder + "/" + name) > 0) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!growing() && process.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(growing()) << "no temporary file seen";
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
  process.waitForFinished(-1);
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_EQ(process.readAllStandardError().toStdString(), "codalba-batch: interrupted; nothing written.\n");
  EXPECT_EQ(ReadBytes(table), "earlier content\r\n");
  EXPECT_EQ(TreeOf(folder), std::set<std::string>{"table.txt"});
}

// Runs a study with --threads 1 and then 2, each writing --table and
// --summary into `folder` (table1, summary1, ...) and then printing JSON;
// the bytes must not depend on the thread count. `arguments(threads)` gives
// the options, ending with those four. Returns the JSON of one thread.
inline std::string ExpectSameBytesWhateverTheThreads(
    const std::function<std::vector<std::string>(const std::string& threads)>& arguments, const std::string& folder) {
  const auto run = [&](const std::string& threads) {
    std::vector<std::string> options = arguments(threads);
    const BatchOutcome text = RunBatch(options);
    EXPECT_EQ(text.exitCode, 0) << text.err;
    options.resize(options.size() - 4);
    options.insert(options.end(), {"--format", "json"});
    return RunBatch(options).out;
  };
  const std::string json1 = run("1");
  const std::string json2 = run("2");
  EXPECT_EQ(json1, json2);
  EXPECT_EQ(ReadBytes(folder + "/table1"), ReadBytes(folder + "/table2"));
  EXPECT_EQ(ReadBytes(folder + "/summary1"), ReadBytes(folder + "/summary2"));
  return json1;
}
