#!/usr/bin/env python3
"""proxy-for.exe under Wine follows the user's Internet settings as Wine's own `reg` writes
them, below the proxy environment variables: one proxy server for every protocol, or one per
protocol as Windows stores them when "use the same proxy server for all protocols" is unticked,
and the bypass list with its "<local>"."""
import sys

from wine_tools import Wine, environment_without_proxies

KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"


def set_values(wine: Wine, values: dict) -> None:
    for name in ("ProxyEnable", "ProxyServer", "ProxyOverride"):
        wine.run("reg", "delete", KEY, "/v", name, "/f")
    for name, (kind, data) in values.items():
        wine.run("reg", "add", KEY, "/v", name, "/t", kind, "/d", data, "/f", check=True)


def main() -> int:
    wine, tool = Wine(sys.argv[1]), sys.argv[2]
    server = {"ProxyServer": ("REG_SZ", "127.0.0.1:3128")}
    on = {"ProxyEnable": ("REG_DWORD", "1"), **server}
    cases = [
        ({}, {}, "http://update.test/", "none"),
        (on, {}, "http://update.test/latest.json", "http://127.0.0.1:3128"),
        (on, {}, "https://update.test/", "http://127.0.0.1:3128"),
        ({"ProxyEnable": ("REG_DWORD", "0"), **server}, {}, "http://update.test/", "none"),
        ({"ProxyEnable": ("REG_SZ", "1"), **server}, {}, "http://update.test/", "none"),
        ({**on, "ProxyOverride": ("REG_SZ", "*.corp.test;update.test")}, {},
         "https://update.test/", "none"),
        ({**on, "ProxyOverride": ("REG_SZ", "*.corp.test;update.test")}, {},
         "https://other.test/", "http://127.0.0.1:3128"),
        # The environment comes first.
        (on, {"HTTPS_PROXY": "http://127.0.0.2:8080"}, "https://update.test/",
         "http://127.0.0.2:8080"),
        (on, {"HTTPS_PROXY": "http://127.0.0.2:8080"}, "http://update.test/",
         "http://127.0.0.1:3128"),
        (on, {"REQUEST_METHOD": "GET"}, "http://update.test/", "none"),
    ]
    # One proxy per protocol.
    split = {"ProxyEnable": ("REG_DWORD", "1"),
             "ProxyServer": ("REG_SZ", "http=127.0.0.1:3128;https=127.0.0.1:3129;ftp=127.0.0.1:21")}
    https_only = {"ProxyEnable": ("REG_DWORD", "1"),
                  "ProxyServer": ("REG_SZ", "https=proxy.corp.test:3129")}
    cases += [
        (split, {}, "http://update.test/", "http://127.0.0.1:3128"),
        (split, {}, "https://update.test/", "http://127.0.0.1:3129"),
        (https_only, {}, "https://update.test/", "http://proxy.corp.test:3129"),
        (https_only, {}, "http://update.test/", "none"),
        ({"ProxyEnable": ("REG_DWORD", "1"), "ProxyServer": ("REG_SZ", "ftp=127.0.0.1:21")}, {},
         "https://update.test/", "none"),
        (split, {"HTTPS_PROXY": "http://127.0.0.2:8080"}, "https://update.test/",
         "http://127.0.0.2:8080"),
        (split, {"HTTPS_PROXY": "http://127.0.0.2:8080"}, "http://update.test/",
         "http://127.0.0.1:3128"),
    ]
    # "<local>": names without a dot go direct.
    local = {**on, "ProxyOverride": ("REG_SZ", "*.corp.test;<local>")}
    cases += [
        (local, {}, "https://intranet/", "none"),
        (local, {}, "https://update.test/", "http://127.0.0.1:3128"),
        (local, {}, "https://a.corp.test/", "none"),
        (on, {}, "https://intranet/", "http://127.0.0.1:3128"),
    ]
    failures = 0
    try:
        for values, env, address, expected in cases:
            set_values(wine, values)
            result = wine.run(tool, address, env=environment_without_proxies(**env))
            got = result.stdout.decode().strip()
            if result.returncode != 0 or got != expected:
                failures += 1
                print(f"{values} {env} {address}: exit {result.returncode}, got {got!r}, "
                      f"expected {expected!r} {result.stderr.decode()!r}")
    finally:
        set_values(wine, {})
    print(f"{len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
