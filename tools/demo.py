"""make demo: quire list and quire view against the local fake API service.

Works offline: the fake service (tests/support/fake_api.py) serves generated stories and
comments behind a local HTTPS proxy with its own test CA, and the real binary
reaches it the way it reaches the real API behind a corporate proxy.
"""

import os
import sys

from support.harness import FakeAPI


def show(api, binary, args):
    print("$ quire " + " ".join(args), flush=True)
    status, out, err = api.run(binary, args, env=api.env({"TZ": os.environ.get("TZ", "UTC")}))
    sys.stdout.buffer.write(out)
    sys.stdout.buffer.write(err)
    sys.stdout.flush()
    if status != 0:
        sys.exit("quire %s ended with status %d" % (" ".join(args), status))


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/program/quire")
    with FakeAPI({"items": {"count": 60, "seed": 7}}) as api:
        print("(fake API service at %s, CA %s)\n" % (api.proxy_url, api.ca_file))
        show(api, binary, ["list", "-n", "5"])
        story = next(i for i in range(1, 61) if api.data().item(i).get("kids"))
        show(api, binary, ["view", str(story)])
        show(api, binary, ["view", str(story), "--json"])


if __name__ == "__main__":
    main()
