// A GoogleTest binary for the repeat gate's own test: the cases that PLANT names, in the suite of
// the gate's agents-sandbox group, listed, run and written to the results as GoogleTest does it.
//   PLANT=exit-early   the first case ends the program with status 0; the second would fail
//   PLANT=disabled     two disabled cases and nothing else
//   PLANT=one-disabled a case that passes and a disabled one
//   otherwise          two cases that pass
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

enum class Body { Pass, Fail, EndTheProgram };

class GateCase : public ::testing::Test {
 public:
  explicit GateCase(Body body) : body_(body) {}
  void TestBody() override {
    switch (body_) {
      case Body::Pass:
        SUCCEED();
        break;
      case Body::Fail:
        ADD_FAILURE() << "a case after the end of the program ran";
        break;
      case Body::EndTheProgram:
        std::exit(0);
    }
  }

 private:
  Body body_;
};

void add_case(const char* name, Body body) {
  ::testing::RegisterTest("ShellSandboxTest", name, nullptr, nullptr, __FILE__, __LINE__,
                          [body]() -> ::testing::Test* { return new GateCase(body); });
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* plant = std::getenv("PLANT");
  const std::string_view what = plant != nullptr ? plant : "";
  if (what == "exit-early") {
    add_case("EndsTheProgram", Body::EndTheProgram);
    add_case("FailsAfterIt", Body::Fail);
  } else if (what == "disabled") {
    add_case("DISABLED_Confines", Body::Pass);
    add_case("DISABLED_Hides", Body::Pass);
  } else if (what == "one-disabled") {
    add_case("Confines", Body::Pass);
    add_case("DISABLED_Hides", Body::Pass);
  } else {
    add_case("Confines", Body::Pass);
    add_case("Hides", Body::Pass);
  }
  return RUN_ALL_TESTS();
}
