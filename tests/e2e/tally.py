"""Counts the checks of an end-to-end script and ends it with their verdict."""
import shutil, sys


class Tally:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, ok, miss):
        """One check; a miss prints what was looked for and what the run said."""
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("MISS " + miss)

    def finish(self, runtime_dir, at_least=0):
        """Removes the private runtime folder and exits: 1 on a miss or too few checks."""
        shutil.rmtree(runtime_dir, ignore_errors=True)
        print(f"{self.passed} passed, {self.failed} failed")
        sys.exit(1 if self.failed or self.passed < at_least else 0)
