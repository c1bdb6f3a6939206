#pragma once
// Points ERRLFILE at a private temporary file for the life of the object and hands out what was
// logged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace sc::test {

class LogCapture {
  public:
    LogCapture() {
        static std::atomic<int> counter{0};
        path_ = testing::TempDir() + "sc_log_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".log";
        std::remove(path_.c_str());
        ::setenv("ERRLFILE", path_.c_str(), 1);
    }
    ~LogCapture() {
        ::unsetenv("ERRLFILE");
        std::remove(path_.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Log text written since the last call.
    std::string Take() {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::remove(path_.c_str());
        return text.str();
    }

  private:
    std::string path_;
};

}  // namespace sc::test
