# `make lint`: clang-format (a check, no file changed), clang-tidy on src/ with the
# compile commands of $(BUILD), and shellcheck -x over the shell scripts
# (scripts/lint.sh says which files). Part of `make test`, after `make check`.
LINT_PACKAGES = clang-format clang-tidy shellcheck

.PHONY: lint lint-deps

lint-deps: deps
	@sh scripts/ensure-packages.sh $(LINT_PACKAGES)

lint: lint-deps configure
	@sh scripts/lint.sh $(BUILD) $(JOBS)
