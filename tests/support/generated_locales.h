#pragma once

// Locales for tests, built with localedef into a private folder when the
// system lacks them (a fresh machine has only C and C.UTF-8).

#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>

class GeneratedLocales {
 public:
  static GeneratedLocales& Instance() {
    static GeneratedLocales instance;
    return instance;
  }
  ~GeneratedLocales() {
    std::error_code ec;
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
  }
  GeneratedLocales(const GeneratedLocales&) = delete;
  GeneratedLocales& operator=(const GeneratedLocales&) = delete;

  // The folder for LOCPATH that holds `name`, built on first use; "" for a
  // locale the system has, or one that cannot be built here.
  std::string FolderFor(const std::string& name) {
    static const std::map<std::string, std::string> kSources = {
        {"it_IT.UTF-8", "-i it_IT -f UTF-8"},
        {"ps_AF.UTF-8", "-i ps_AF -f UTF-8"},
        {"it_IT.ISO-8859-1", "-i it_IT -f ISO-8859-1"},
        {"C.IBM037", "-c -i C -f IBM037"},  // EBCDIC: not ASCII compatible
    };
    const auto source = kSources.find(name);
    if (source == kSources.end()) return {};
    if (m_dir.empty()) {
      char pattern[] = "/tmp/codalba_locales.XXXXXX";
      if (::mkdtemp(pattern) == nullptr) return {};
      m_dir = pattern;
    }
    if (!m_built.contains(name)) {
      const std::string command =
          "localedef --no-warnings=ascii " + source->second + " " + m_dir + "/" + name + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return {};
      m_built.insert(name);
    }
    return m_dir;
  }

  // Sets LC_ALL to `name`, building it first unless the system has it.
  bool Use(const std::string& name) {
    if (std::setlocale(LC_ALL, name.c_str()) != nullptr) return true;
    const std::string folder = FolderFor(name);
    if (folder.empty()) return false;
    ::setenv("LOCPATH", folder.c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, name.c_str()) != nullptr;
    ::unsetenv("LOCPATH");
    return ok;
  }

 private:
  GeneratedLocales() = default;

  std::string m_dir;
  std::set<std::string> m_built;
};
