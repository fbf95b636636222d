# The package for plugin authors and its example (examples/hello-plugin): Veltrane installed
# into a scratch prefix under $(BUILD), the example built against it with find_package, with
# pkg-config and through add_subdirectory, and played each time. `make test` runs it as one
# of its tests (package_builds_and_plays_the_example); this runs it alone.
#   make example-check
.PHONY: example-check

example-check: build
	@cd $(BUILD) && ctest -R '^package_builds_and_plays_the_example$$' --output-on-failure
