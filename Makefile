# The two commands of the README: `make demo` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# One test entry more than cores: the terminal application's tests in tmux spend about half their
# time waiting in real time, and another entry uses the core meanwhile.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
RELEASE := build/release
TESTDIR := build/test

.PHONY: deps build test test-times repeat-tests demo bench format clean

deps:
	@bash scripts/install-deps.sh

$(RELEASE)/build.ninja:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMR_TESTS=OFF -DVMR_BENCH=ON

$(TESTDIR)/build.ninja:
	cmake -S . -B $(TESTDIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
	  -DVMR_SANITIZE=ON -DVMR_TESTS=ON

build: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS) --target vmr

# The phase times go to $(TESTDIR)/phase-times for `make test-times`. At the end the skipped tests
# are listed with their reasons, and a skip that is not for a feature the machine lacks fails the
# run (scripts/check-skips.sh); a failure of ctest itself keeps its own exit code.
test: deps $(TESTDIR)/build.ninja
	@echo "build_start $$(date +%s.%N)" >$(TESTDIR)/phase-times
	@echo "jobs $(JOBS)" >>$(TESTDIR)/phase-times
	@echo "test_jobs $(TEST_JOBS)" >>$(TESTDIR)/phase-times
	cmake --build $(TESTDIR) -j $(JOBS)
	@rm -rf $(TESTDIR)/gtest-results
	@echo "tests_start $$(date +%s.%N)" >>$(TESTDIR)/phase-times
	cd $(TESTDIR) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 900; \
	  rc=$$?; echo "tests_end $$(date +%s.%N)" >>phase-times; \
	  bash $(CURDIR)/scripts/check-skips.sh gtest-results; skips=$$?; [ $$rc -ne 0 ] || rc=$$skips; \
	  exit $$rc

# Where the last `make test` spent its time: phases, summed test time, the slowest tests.
test-times:
	@bash scripts/test-times.sh $(TESTDIR)

# The repeat gate: the tests that wait in real time, RUNS times each beside a busy loop per core
# (scripts/repeat-tests.sh; REPEAT_ARGS passes its other options, e.g. `--only tmux`).
RUNS ?= 20
repeat-tests: deps $(TESTDIR)/build.ninja
	cmake --build $(TESTDIR) -j $(JOBS)
	@bash scripts/repeat-tests.sh -n $(RUNS) $(REPEAT_ARGS) $(TESTDIR)

demo: build
	@bash scripts/demo.sh $(RELEASE)/vmr

bench: deps $(RELEASE)/build.ninja
	cmake --build $(RELEASE) -j $(JOBS)
	@bash scripts/bench.sh $(RELEASE)

format:
	find src tests bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf build
