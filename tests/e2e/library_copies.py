"""The workers' library copies a run leaves on purpose: one per worker, in the
user's private temporary folder, named for the library's version, kept for the
next runs. Anything else in the temporary folder is a leftover."""
import filecmp, os, re

_NAME = re.compile(r"trawlet-\d+/tmpdll[1-5]-\d+-\d+\.so$")


def is_kept_copy(entry, runtime, find):
    """`entry` (below `runtime`) is a whole copy of the library beside `find`."""
    lib = os.path.join(os.path.dirname(os.path.abspath(find)), "libquillon.so")
    path = os.path.join(runtime, entry)
    return bool(_NAME.match(entry)) and os.path.isfile(lib) and filecmp.cmp(path, lib, shallow=False)


def leftovers(entries, runtime, find):
    return [e for e in entries if not is_kept_copy(e, runtime, find)]
