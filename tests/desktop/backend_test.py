#!/usr/bin/env python3
"""The Linux backend alone (the desktop harness) on the X server in $DISPLAY: window properties,
the page bridge inside WebKitGTK, the scheme, clipboard, a global shortcut, show/hide and the
tray's quit item."""
import subprocess
import time

from probe_client import check, check_sticky_panel, exit_status, mapped, run_test, started_windows, wait_until, xwininfo


def main(p):
    pet, panel = started_windows(p, 60)
    info = xwininfo(pet["xid"])
    check((info["x"], info["y"]) == (1920 - 216, 1080 - 272), f"pet placed where asked ({info['x']}, {info['y']})")

    check(bool(p.wait_page("pet")), "the pet page loads with the internals object")
    check(p.value("pet", "return window.__moduleLoaded === true;") is True, "module scripts load from the scheme")
    shape = p.value("pet", "const k = window.__KIVO_INTERNALS__; return [location.origin, k.windowLabel, k.transport, "
                           "Object.keys(k).sort()];")
    check(shape == ["kivo://localhost", "pet", "desktop", ["eachKey", "emit", "invoke", "listen", "send", "transport", "windowLabel"]],
          f"internals shape ({shape})")
    fetched = p.value("pet", "const r = await fetch('/pet.html'); return [r.status, r.headers.get('content-type')];")
    check(fetched == [200, "text/html; charset=utf-8"], f"the scheme serves HTML as UTF-8 ({fetched})")
    missing = p.value("pet", "try { await fetch('/nothing-here.png'); return 'served'; } catch (e) { return 'refused'; }")
    check(missing == "refused", "a path nothing answers fails the request")

    # invoke: program command, answer from another thread, built-ins, unknown and refused ones.
    echo = p.value("pet", "return await window.__KIVO_INTERNALS__.invoke('echo', {n: 1, s: '\\u00e9'});")
    check(echo == {"window": "pet", "args": {"n": 1, "s": "é"}}, f"invoke round trip ({echo})")
    late = p.value("pet", "return await Promise.all([1,2,3].map(n => window.__KIVO_INTERNALS__.invoke('late_echo', {n})));")
    check(late == [{"n": 1}, {"n": 2}, {"n": 3}], f"answers from other threads reach the right calls ({late})")
    size = p.value("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:window|outer_size');")
    check(size == {"width": 180, "height": 220}, f"built-in outer_size ({size})")
    unknown = p.value("pet", "try { await window.__KIVO_INTERNALS__.invoke('nope'); } catch (e) { return e; }")
    check(unknown == "Command nope not found", f"unknown command ({unknown})")
    bad_args = p.value("pet", "try { await window.__KIVO_INTERNALS__.invoke('echo', [1]); } catch (e) { return e; }")
    check(isinstance(bad_args, str) and "args" in bad_args, f"array arguments are refused ({bad_args})")

    # Events: native to one page, native to all, and a page's emit to every page.
    check(bool(p.wait_page("optimizer")), "the optimizer page loads while hidden")
    for w in ("pet", "optimizer"):
        p.eval(w, "window.__got = []; await window.__KIVO_INTERNALS__.listen('kivo://probe', e => window.__got.push(e.payload));"
                  "return true;")
    check(p.ask('emit kivo://probe {"text":"a\\"b</script>\\u2028"}').get("ok") is True, "native emit accepted")
    check(p.ask("emit bad name {}").get("ok") is False, "an invalid event name is refused")
    p.eval("optimizer", "await window.__KIVO_INTERNALS__.emit('kivo://probe', {from: 'optimizer'}); return true;")
    expected = [{"text": "a\"b</script>\u2028"}, {"from": "optimizer"}]
    got = {w: wait_until(lambda w=w: (lambda v: v if v and len(v) >= 2 else None)(p.value(w, "return window.__got;")), 10)
           for w in ("pet", "optimizer")}
    check(got["pet"] == expected and got["optimizer"] == expected, f"events reach every page in order ({got})")
    p.eval("pet", "const off = await window.__KIVO_INTERNALS__.listen('kivo://once', () => window.__once = (window.__once||0)+1);"
                  "off(); return true;")
    p.ask("emit kivo://once null")
    time.sleep(0.5)
    check(p.value("pet", "return window.__once || 0;") == 0, "an unlistened handler hears nothing")

    # The page stays on the program's scheme.
    p.eval("pet", "location.href = 'https://example.com/'; return true;")
    time.sleep(1)
    check(p.value("pet", "return location.origin;") == "kivo://localhost", "navigation away is refused")

    # Clipboard: a write is readable and advances the change count (XFixes).
    wrote = p.value("pet", "return await window.__KIVO_INTERNALS__.invoke('write_clipboard', {text: 'Kivo \\u5199'});")
    check(bool(wrote and wrote["ok"]), f"clipboard write ({wrote})")
    state = wait_until(lambda: (lambda s: s if s and s["count"] > wrote["before"] else None)(
        p.value("pet", "return await window.__KIVO_INTERNALS__.invoke('clipboard_state');")), 10)
    check(state is not None and state["text"] == "Kivo 写", f"clipboard text and change count ({state})")

    # A global shortcut: grabbed, pressed by xdotool, delivered on the main thread; a second grab
    # of the same combination is refused.
    reg = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('register_shortcut', {accelerator: 'Alt+Space'});")
    check(reg.get("value") is True, f"Alt+Space registers ({reg})")
    again = p.value("pet", "try { await window.__KIVO_INTERNALS__.invoke('register_shortcut', {accelerator: 'alt + space'}); "
                           "return 'registered'; } catch (e) { return e; }")
    check(isinstance(again, str) and "already" in again, f"a second grab is refused ({again})")
    subprocess.run(["xdotool", "key", "alt+space"], timeout=10)
    check(p.wait_line(lambda l: l == "KIVO_SHORTCUT Alt+Space pressed", 10) is not None, "the shortcut fires when pressed")
    check(p.wait_line(lambda l: l == "KIVO_SHORTCUT Alt+Space released", 10) is not None, "and when released")
    # Caps Lock on does not hide the shortcut.
    subprocess.run(["xdotool", "key", "Caps_Lock", "alt+space", "Caps_Lock"], timeout=10)
    check(p.wait_line(lambda l: l == "KIVO_SHORTCUT Alt+Space pressed", 10) is not None, "the shortcut fires with Caps Lock on")

    # Show and hide the panel through the built-in commands the grant allows.
    shown = p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:window|show', {label: 'optimizer'});")
    check(shown.get("ok") is True, f"show optimizer ({shown})")
    pinfo = mapped(panel["xid"])
    check(pinfo is not None and (pinfo["width"], pinfo["height"]) == (412, 480), f"optimizer mapped at 412 x 480 ({pinfo})")
    check_sticky_panel(panel)
    p.eval("pet", "return await window.__KIVO_INTERNALS__.invoke('plugin:window|hide', {label: 'optimizer'});")
    check(bool(wait_until(lambda: xwininfo(panel["xid"])["map_state"] != "IsViewable", 10)), "optimizer unmapped after hide")

    # Quit through the tray's quit item.
    check(p.ask("menu nothing").get("ok") is False, "an unknown tray item is reported")
    check(p.ask("menu quit").get("ok") is True, "the tray's quit item is activated")
    check(p.wait_line(lambda l: l == "KIVO_MENU quit", 10) is not None, "the menu handler hears quit")
    status = exit_status(p)
    check(status == 0, f"the process ends with status 0 ({status})")


if __name__ == "__main__":
    run_test(main)
