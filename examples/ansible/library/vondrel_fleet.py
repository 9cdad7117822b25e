#!/usr/bin/python
# -*- coding: utf-8 -*-
# Runs one vondrel-cli command on the rack PC and answers each phone's line, so that a play
# reads outcomes instead of parsing the tool's output itself.

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: vondrel_fleet
short_description: Command the phones of a rack through vondrel-cli
description:
  - Runs one C(vondrel-cli) command on the managed host (the rack's control PC) against the
    phones of its subnets, a list of addresses or a host file, and answers one result per phone
    together with the tool's summary.
  - The phones are reached from the managed host, never from the controller, so every rack PC
    commands only the phones it can see.
  - The targets travel to the tool as a file on the managed host (C(--targets)), never through
    a pipe, so no list is too long and the tool's lines can never fill a pipe that nobody reads.
  - In check mode the tool resolves the targets (scanning where asked) with C(--dry-run) and
    sends no command; every phone is answered with the outcome C(planned).
  - The task fails when the tool exits with any status but 0, that is when more phones failed
    than C(max_failed) allows (2), when there was no target at all (3, unless C(allow_empty)),
    on bad usage (1), when C(deadline) cut the run short (4) or when it was stopped.
  - The task is changed only when at least one phone was reached (it answered, whatever it
    said); in check mode, when at least one phone would be sent the command.
version_added: "1.0"
options:
  command:
    description:
      - The command to send, as named by C(vondrel-cli --help).
    type: str
    required: true
    choices: [stop, run, upload, reboot, reboot-agent, respring, lock, unlock, brightness,
              prefs, snapshot]
  argument:
    description:
      - What the command takes before its targets - the script file for C(run) and C(upload),
        the level 1 to 10 for C(brightness), the folder for C(snapshot).
    type: str
  subnets:
    description:
      - Subnets to scan first, as three leading octets (C(192.168.100)); every phone found is a
        target.
    type: list
    elements: str
    default: []
  targets:
    description:
      - Phone addresses to command, besides the phones found on C(subnets).
    type: list
    elements: str
    default: []
  expect:
    description:
      - A file on the managed host listing the phones the rack should have, one a line, as
        C(targets_file) is read. Passed to the tool as C(--expect); a listed phone the scan of
        C(subnets) did not find ends with the outcome C(missing), which counts as failed for
        C(max_failed) but is never in C(failed_phones) (a phone that is not there is not
        retried).
    type: path
  targets_file:
    description:
      - A host file on the managed host, one phone a line; blank lines and C(#) comments are
        skipped and only the first field of a line counts.
    type: path
  timeout:
    description:
      - Overall deadline of each request, in seconds. The tool's default is the request's own.
    type: float
  deadline:
    description:
      - Deadline of the whole run, in seconds; the phones not done by then end C(stopped).
    type: float
  parallel:
    description:
      - Requests in flight at once, 1 to 255. The tool's default is the control centre's pool
        for the command.
    type: int
  pace:
    description:
      - Pause between posting two targets, in milliseconds (0 allowed). The tool's default is
        the control centre's.
    type: int
  max_failed:
    description:
      - How many phones may fail before the task fails, as a count (C(3)) or a share of the
        targets (C(5%)).
    type: str
    default: "0"
  allow_empty:
    description:
      - Succeed when there is no target at all (an empty scan or an empty list) instead of
        failing.
    type: bool
    default: false
  cli:
    description:
      - The vondrel-cli program on the managed host, a path or a name looked up on C(PATH).
    type: str
    default: vondrel-cli
notes:
  - Supports check mode, through the tool's dry run.
  - The phones that failed are answered in C(failed_phones); give them as C(targets) to a
    second task to retry only them.
author:
  - The vondrel project
"""

EXAMPLES = r"""
- name: Stop the scripts on every phone of the rack
  vondrel_fleet:
    command: stop
    subnets: ["{{ phone_subnet }}"]
    timeout: 10
    max_failed: "2%"
  register: stopped

- name: Retry only the phones that failed, once
  vondrel_fleet:
    command: stop
    targets: "{{ stopped.failed_phones }}"
  when: stopped.failed_phones | length > 0

- name: Run a script on the phones of a host file, finishing within ten minutes
  vondrel_fleet:
    command: run
    argument: /srv/scripts/daily.lua
    targets_file: /etc/vondrel/rack-phones.txt
    deadline: 600

- name: Show which phones a brightness change would reach, sending nothing
  vondrel_fleet:
    command: brightness
    argument: "5"
    subnets: ["{{ phone_subnet }}"]
  check_mode: true
"""

RETURN = r"""
rc:
  description:
    - The tool's exit status - 0 all within C(max_failed), 2 more failed, 3 no target at all,
      1 bad usage or input, 4 cut short by C(deadline), 128 plus the signal when it was stopped.
  returned: always
  type: int
  sample: 0
msg:
  description: One line on the run - the number of phones and the count per outcome.
  returned: always
  type: str
  sample: "254 phones: ok 253, timeout 1"
results:
  description: One entry per phone, as the tool's JSON line for it.
  returned: always
  type: list
  elements: dict
  contains:
    address:
      description: The phone's address.
      type: str
      sample: 192.168.100.23
    outcome:
      description:
        - ok, empty, refused, unreachable, timeout, too-large, bad-address, stopped, or planned
          in check mode.
      type: str
      sample: ok
    message:
      description: The message of the phone's reply.
      type: str
      sample: ok
    elapsed_ms:
      description: Time the phone's request took.
      type: int
      sample: 41
    http_status:
      description: The status of the phone's reply, 0 when no status line arrived.
      type: int
      sample: 200
    reason:
      description: Why the phone is not ok, in a few words; empty when it is.
      type: str
      sample: timed out after 30 s
  sample:
    - {"address": "192.168.100.23", "outcome": "ok", "message": "ok", "elapsed_ms": 41,
       "http_status": 200, "reason": ""}
failed_phones:
  description:
    - The addresses of the phones whose outcome is neither ok, planned nor missing - those a
      second task may retry.
  returned: always
  type: list
  elements: str
  sample: ["192.168.100.77"]
missing_phones:
  description: The addresses of the expected phones (C(expect)) that the scan did not find.
  returned: always
  type: list
  elements: str
  sample: ["192.168.100.31"]
summary:
  description:
    - The tool's own summary record - the number of targets, the count per outcome and the
      elapsed time. Empty when the tool wrote none (it stopped on bad usage).
  returned: always
  type: dict
changed:
  description:
    - Whether at least one phone was reached - it answered, ok or not (in check mode, whether
      one would be sent the command).
  returned: always
  type: bool
stderr:
  description: What the tool wrote on standard error besides its summary.
  returned: always
  type: str
"""

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule

# The tool's outcomes that mean a phone did what it was told (or, in a dry run, would be told).
DONE_OUTCOMES = ("ok", "planned")
# Expected phones the scan did not find: failed, but nothing to retry.
MISSING = "missing"
# Outcomes of a phone that answered, whatever it said.
REACHED_OUTCOMES = ("ok", "empty", "too-large")


def build_argv(params, check_mode, targets_path):
    argv = [params["cli"], params["command"]]
    if params["argument"] is not None:
        argv.append(params["argument"])
    argv += ["--format", "json", "--summary", "--max-failed", params["max_failed"]]
    # A file, not standard input: a pipe written whole before the tool's output is read would
    # fill up with the tool's lines and hold both sides for ever.
    if targets_path:
        argv += ["--targets", targets_path]
    if params["expect"]:
        argv += ["--expect", params["expect"]]
    for subnet in params["subnets"]:
        argv += ["--subnet", subnet]
    if params["targets_file"]:
        argv += ["--targets", params["targets_file"]]
    for name in ("timeout", "deadline", "parallel", "pace"):
        if params[name] is not None:
            argv += ["--" + name, str(params[name])]
    if params["allow_empty"]:
        argv.append("--allow-empty")
    if check_mode:
        argv.append("--dry-run")
    return argv


def parse_lines(text):
    results = []
    for line in text.splitlines():
        line = line.strip()
        if line:
            results.append(json.loads(line))
    return results


def split_summary(text):
    """The summary is the tool's last record on standard error; anything before it is kept."""
    lines = text.rstrip("\n").split("\n") if text.strip() else []
    if lines:
        try:
            summary = json.loads(lines[-1])
            if isinstance(summary, dict):
                return summary, "\n".join(lines[:-1])
        except ValueError:
            pass
    return {}, text


def counts_line(results):
    counts = {}
    for result in results:
        outcome = result.get("outcome", "")
        counts[outcome] = counts.get(outcome, 0) + 1
    parts = ["%s %d" % (outcome, counts[outcome]) for outcome in sorted(counts)]
    return "%d phone%s%s" % (len(results), "" if len(results) == 1 else "s",
                             (": " + ", ".join(parts)) if parts else "")


def reached(result):
    return result.get("outcome") in REACHED_OUTCOMES or bool(result.get("http_status"))


def changed_by(results, check_mode):
    if check_mode:
        return any(r.get("outcome") == "planned" for r in results)
    return any(reached(r) for r in results)


def write_targets(targets):
    """The target list as a file of the managed host's temporary folder, or None."""
    if not targets:
        return None
    handle, path = tempfile.mkstemp(prefix="vondrel-targets-", suffix=".txt")
    with os.fdopen(handle, "w", encoding="utf-8") as out:
        for target in targets:
            out.write(target + "\n")
    return path


def main():
    module = AnsibleModule(
        argument_spec=dict(
            command=dict(type="str", required=True,
                         choices=["stop", "run", "upload", "reboot", "reboot-agent", "respring",
                                  "lock", "unlock", "brightness", "prefs", "snapshot"]),
            argument=dict(type="str"),
            subnets=dict(type="list", elements="str", default=[]),
            targets=dict(type="list", elements="str", default=[]),
            targets_file=dict(type="path"),
            expect=dict(type="path"),
            timeout=dict(type="float"),
            deadline=dict(type="float"),
            parallel=dict(type="int"),
            pace=dict(type="int"),
            max_failed=dict(type="str", default="0"),
            allow_empty=dict(type="bool", default=False),
            cli=dict(type="str", default="vondrel-cli"),
        ),
        required_if=[
            ("command", "run", ["argument"]),
            ("command", "upload", ["argument"]),
            ("command", "brightness", ["argument"]),
            ("command", "snapshot", ["argument"]),
        ],
        supports_check_mode=True,
    )
    params = module.params
    if "/" not in params["cli"]:
        params["cli"] = module.get_bin_path(params["cli"], required=True)
    targets_path = write_targets(params["targets"])
    try:
        argv = build_argv(params, module.check_mode, targets_path)
        rc, out, err = module.run_command(argv, binary_data=False, encoding="utf-8")
    finally:
        if targets_path:
            os.unlink(targets_path)
    try:
        results = parse_lines(out)
    except ValueError as error:
        module.fail_json(msg="vondrel-cli wrote a line that is not JSON: %s" % error, rc=rc,
                         stdout=out, stderr=err, results=[], failed_phones=[], summary={},
                         changed=False, cmd=argv)
    summary, rest = split_summary(err)
    failed_phones = [r["address"] for r in results
                     if r.get("outcome") not in DONE_OUTCOMES + (MISSING,)]
    missing_phones = [r["address"] for r in results if r.get("outcome") == MISSING]
    outcome = dict(
        rc=rc,
        msg=counts_line(results),
        results=results,
        failed_phones=failed_phones,
        missing_phones=missing_phones,
        summary=summary,
        stderr=rest,
        cmd=argv,
        changed=changed_by(results, module.check_mode),
    )
    # Exit 2 (more phones failed than max_failed allows) is a failure like every status but 0;
    # the results still tell which phones were reached.
    if rc != 0:
        reason = rest.strip().split("\n")[-1] if rest.strip() else ""
        if reason:
            outcome["msg"] += " (%s)" % reason
        module.fail_json(**outcome)
    module.exit_json(**outcome)


if __name__ == "__main__":
    main()
