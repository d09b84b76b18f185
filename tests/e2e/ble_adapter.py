#!/usr/bin/env python3
"""The BLE plug-in's adapter lookup against a simulated BlueZ on a private
system bus: no BlueZ, BlueZ without adapters, then two adapters (the first
listed wins), powered and then switched off."""
import shutil
import subprocess
import sys

import dbus
import dbusmock


def probe(binary):
    out = subprocess.run([binary], capture_output=True, text=True, timeout=30)
    if out.returncode != 0:
        sys.exit(f"probe failed: {out.stderr}")
    return out.stdout.strip()


def main():
    binary = sys.argv[1]
    dbusmock.DBusTestCase.start_system_bus()
    try:
        got = probe(binary)
        if not got.startswith("none"):
            sys.exit(f"without BlueZ: expected none, got {got!r}")

        server, _ = dbusmock.DBusTestCase.spawn_server_template("bluez5", {}, stdout=subprocess.DEVNULL)
        try:
            got = probe(binary)
            if not got.startswith("none"):
                sys.exit(f"BlueZ without adapters: expected none, got {got!r}")
            bus = dbusmock.DBusTestCase.get_dbus(system_bus=True)
            mock = dbus.Interface(bus.get_object("org.bluez", "/org/bluez"), "org.bluez.Mock")
            mock.AddAdapter("hci0", "first")
            mock.AddAdapter("hci1", "second")
            got = probe(binary)
            if got != "/org/bluez/hci0 on":
                sys.exit(f"two adapters: expected /org/bluez/hci0 on, got {got!r}")
            hci0 = dbus.Interface(bus.get_object("org.bluez", "/org/bluez/hci0"), "org.freedesktop.DBus.Properties")
            hci0.Set("org.bluez.Adapter1", "Powered", dbus.Boolean(False))
            got = probe(binary)
            if got != "/org/bluez/hci0 off":
                sys.exit(f"adapter switched off: expected /org/bluez/hci0 off, got {got!r}")
        finally:
            server.terminate()
            server.wait(timeout=10)
    finally:
        # The bus's data folder: Debian 12's dbusmock forgets it in the tear-down
        # before it would remove it, and every run left one in /tmp.
        datadir = dbusmock.DBusTestCase._DBusTestCase__datadir
        dbusmock.DBusTestCase.tearDownClass()
        if datadir:
            shutil.rmtree(datadir, ignore_errors=True)
    print("adapter lookup ok")


if __name__ == "__main__":
    main()
