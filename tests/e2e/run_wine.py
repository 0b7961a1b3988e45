"""Runs the end-to-end table against patch.exe and unpatch.exe under Wine.

usage: run_wine.py WINDOWS_BUILD_DIR

Wine gets a prefix of its own in the build tree, made once (the first start
takes several seconds), and one wineserver kept running for every case.
Attributes are set as Wine keeps them: read-only as a missing write bit,
hidden, system and archive in Wine's extended attribute.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import hostdir
import table

FIRST_START_TIMEOUT = 300


def wine_environment(build):
    return {**os.environ, "WINEPREFIX": os.path.join(build, "wine-prefix"), "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml="}


def run_case(case, build, root, env):
    directory, outside = hostdir.case_directories(root, case)
    hostdir.populate(case, directory, outside)
    problems = []
    for program in case.runs:
        # Output goes to a file, not a pipe: Wine's own helper processes would
        # hold a pipe open after the program has ended.
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(["wine", os.path.join(build, program + ".exe"), *case.args], cwd=directory,
                                  env=env, stdout=out, stderr=subprocess.DEVNULL, timeout=120)
            out.seek(0)
            lines, run_problems = hostdir.check_output(out.read(), "\r\n")
        problems += run_problems
    found = {"status": done.returncode, "lines": lines, "entries": hostdir.read_entries(directory),
             "outside": hostdir.read_entries(outside)}
    return problems + table.judge(case, found, case_insensitive=True)


def main(build):
    env = wine_environment(build)
    subprocess.run(["wineboot", "-i"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=FIRST_START_TIMEOUT)
    subprocess.run(["wineserver", "-p"], env=env)  # keep it running; 2 when it already is
    root = tempfile.mkdtemp(prefix="e2e-", dir=build)  # on disk: Wine keeps attributes in xattrs
    try:
        results = [(case.name, run_case(case, build, root, env)) for case in table.cases_for("windows")]
    finally:
        shutil.rmtree(root, ignore_errors=True)
        subprocess.run(["wineserver", "-k"], env=env)
        subprocess.run(["wineserver", "-w"], env=env)  # gone before a next run starts its own
    return table.report(results)


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
