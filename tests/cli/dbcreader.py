#!/usr/bin/env python3
"""Decodes a candump log with a DBC file through canmatrix, a reader that
shares no code with orvane: one JSON line per frame received (lines marked
T, sent by the tool, are left out),
{"id": 1297, "extended": false, "message": "Zone1", "signals": {"Distance1": 61.7}},
"message" null when the DBC has no message for the frame. The first line
lists the DBC's messages and their signals' factors: {"messages": {"Zone1":
{"id": 1297, "extended": false, "length": 8, "signals": {"Distance1": 0.05}},
...}}."""
import contextlib
import json
import sys

# canmatrix names the formats it lacks the modules for on standard output.
with contextlib.redirect_stdout(sys.stderr):
    import canmatrix
    import canmatrix.formats


def main():
    dbc_path, log_path = sys.argv[1], sys.argv[2]
    with contextlib.redirect_stdout(sys.stderr):
        db = canmatrix.formats.loadp_flat(dbc_path, import_type="dbc")
    messages = {}
    for frame in db.frames:
        messages[frame.name] = {
            "id": frame.arbitration_id.id,
            "extended": bool(frame.arbitration_id.extended),
            "length": frame.size,
            "signals": {s.name: float(s.factor) for s in frame.signals},
        }
    print(json.dumps({"messages": messages}))
    with open(log_path) as log:
        for line in log:
            fields = line.split()
            if len(fields) < 3 or "#" not in fields[2] or fields[-1] == "T":
                continue  # frames the tool sent are not the radar's output
            ident, data = fields[2].split("#", 1)
            extended = len(ident) == 8
            frame_id = int(ident, 16)
            payload = bytes.fromhex(data)
            frame = db.frame_by_id(canmatrix.ArbitrationId(id=frame_id, extended=extended))
            out = {"id": frame_id, "extended": extended, "message": None, "signals": {}}
            if frame is not None:
                out["message"] = frame.name
                for name, value in frame.decode(payload).items():
                    out["signals"][name] = float(value.raw_value * frame.signal_by_name(name).factor
                                                 + frame.signal_by_name(name).offset)
            print(json.dumps(out))


if __name__ == "__main__":
    main()
