"""Prints every element of a compound file as JSON, read by olefile (a reader that
shares no code with libgsf): the root's class id and, per element path, its kind, its
class id (storages) or size and SHA-256 (streams)."""
import hashlib
import json
import sys

import olefile


def main(path):
    ole = olefile.OleFileIO(path)
    out = {"root": ole.root.clsid, "elements": {}}
    for entry in ole.listdir(streams=True, storages=True):
        name = "/".join(entry)
        if ole.get_type(entry) == olefile.STGTY_STREAM:
            data = ole.openstream(entry).read()
            out["elements"][name] = {"kind": "stream", "size": len(data),
                                     "sha": hashlib.sha256(data).hexdigest()}
        else:
            out["elements"][name] = {"kind": "storage", "clsid": ole.getclsid(entry)}
    ole.close()
    json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1])
