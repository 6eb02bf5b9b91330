#!/usr/bin/env python3
# The guide's server chapter (docs/guia/07-servidor.md) run as written: every code block marked
# "<!-- prueba: ... -->" is run, in the chapter's order, once with the database on SQLite and once
# on PostgreSQL (a private cluster of scripts/pg-private.sh of this test's own), with the build's
# programs, in a scratch folder that stands for the machine:
#   /var/lib/zentar, /etc/zentar   folders of the scratch (the installation owned by whoever runs
#                                  the test, as the package makes it the user zentar's)
#   sudo -u zentar / sudo          the command run as the test's user, on that installation
#   sudo -u postgres               the command run as the private cluster's superuser
#   systemctl, journalctl          zentar-appserver started in the foreground as its unit starts
#                                  it, stopped with SIGTERM; its log
#   srv-nomina:7211, /tmp/         the server on loopback at a free port; a scratch folder
#   /var/run/postgresql, localhost the private cluster's socket folder
# The conffile is packaging/appserver.ini as the package installs it; an "ini" block marked
# "ajustes" sets its keys there as the chapter tells the administrator to. A block marked
# "puesto: NAME" runs on that clerk's desktop: its own HOME (and so its own installation root),
# with the server's certificate brought to its folder. "entrada: W1 W2" are the lines typed at
# the prompts. Any command that fails fails the test, naming the block.
#   tests/guia/check-servidor.py BIN_DIR SOURCE_DIR [sqlite|pg]
#   tests/guia/check-servidor.py --roto BIN_DIR SOURCE_DIR
# --roto checks the check: chapters with one command made wrong each (an account's company that
# does not exist, a clerk's password not the one given, the server not started) must fail.
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

args = sys.argv[2:] if sys.argv[1] == "--roto" else sys.argv[1:]
bin_dir, source = os.path.abspath(args[0]), os.path.abspath(args[1])
variants = args[2:] or ["sqlite", "pg"]
# GUIA_CAPITULO: another copy of the chapter (the test of this test).
chapter = os.environ.get("GUIA_CAPITULO") or os.path.join(source, "docs/guia/07-servidor.md")
KNOWN_TAGS = {"sqlite", "pg", "ajustes"}


def fail(message):
    print("check-servidor: FALLA " + message, file=sys.stderr)
    sys.exit(1)


def blocks():
    """The chapter's marked blocks: (line, tags, options, language, text)."""
    lines = open(chapter, encoding="utf-8").read().split("\n")
    out = []
    for i, line in enumerate(lines):
        m = re.fullmatch(r"<!-- prueba: (.*) -->", line.strip())
        if not m:
            continue
        parts = [p.strip() for p in m.group(1).split(";")]
        tags = set(parts[0].split())
        if not tags or tags - KNOWN_TAGS:
            fail(f"07-servidor.md:{i + 1}: marca desconocida: {line.strip()}")
        options = {}
        for p in parts[1:]:
            key, _, value = p.partition(":")
            if key.strip() not in ("entrada", "puesto"):
                fail(f"07-servidor.md:{i + 1}: opción desconocida: {p}")
            options[key.strip()] = value.strip()
        j = i + 1
        fence = re.fullmatch(r"```(\w+)", lines[j].strip()) if j < len(lines) else None
        if not fence:
            fail(f"07-servidor.md:{i + 1}: la marca no va seguida de un bloque de código")
        end = lines.index("```", j + 1)
        out.append((i + 1, tags, options, fence.group(1), "\n".join(lines[j + 1:end])))
    if not out:
        fail("el capítulo no tiene bloques marcados")
    return out


def run_at_terminal(script, cwd, env, typed):
    """Runs the script with a terminal of its own, as an administrator at a console: what the
    programs ask there (a password, without echo) is answered with the next typed line once the
    question shows."""
    master, slave = pty.openpty()

    def own_terminal():
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    p = subprocess.Popen(["bash", "-euo", "pipefail", "-c", script], cwd=cwd, env=env,
                         stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True, preexec_fn=own_terminal)
    os.close(slave)
    out = {}
    readers = [threading.Thread(target=lambda k=k, f=f: out.__setitem__(k, f.read()))
               for k, f in (("out", p.stdout), ("err", p.stderr))]
    for t in readers:
        t.start()
    shown, words, deadline = b"", list(typed), time.time() + 120
    while p.poll() is None and time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if not ready:
            continue
        try:
            shown += os.read(master, 4096)
        except OSError:  # nothing holds the terminal any more: the script is ending
            break
        if shown.rstrip().endswith(b":") and words:
            os.write(master, words.pop(0).encode() + b"\n")
            shown = b""
    try:
        p.wait(timeout=max(1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        # The whole session: a program still waiting at the terminal holds the output pipes,
        # and the readers would wait for it for ever.
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
    for t in readers:
        t.join()
    os.close(master)
    return subprocess.CompletedProcess(p.args, p.returncode, out["out"].decode(),
                                       out["err"].decode() + (
                                           f"\n(quedaron sin pedir: {words})" if words else ""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_key(path, section, key, value):
    """Uncomments or replaces Key= in [section] of the conffile, as an administrator edits it."""
    lines = open(path, encoding="utf-8").read().split("\n")
    start = next((n for n, l in enumerate(lines) if l.strip().lower() == f"[{section.lower()}]"),
                 None)
    if start is None:
        fail(f"{path} no tiene la sección [{section}]")
    n = start + 1
    while n < len(lines) and not lines[n].startswith("["):
        if re.fullmatch(rf";?\s*{re.escape(key)}\s*=.*", lines[n], re.IGNORECASE):
            lines[n] = f"{key}={value}"
            break
        n += 1
    else:
        fail(f"{path}: [{section}] no trae la clave {key} comentada")
    open(path, "w", encoding="utf-8").write("\n".join(lines))


SHIMS = {
    "sudo": r'''#!/usr/bin/env bash
# sudo [-u USER] COMMAND...: zentar's installation, or the private cluster's superuser.
user=root
if [ "$1" = -u ]; then user=$2; shift 2; fi
case "$user" in
  postgres) exec env PGUSER="$PG_SUPERUSER" "$@" ;;
  *) exec env ZENTAR_HOME="$GUIA_RAIZ/var/lib/zentar" "$@" ;;
esac
''',
    "systemctl": r'''#!/usr/bin/env bash
# systemctl enable --now|start|restart|stop zentar-appserver, as the unit runs it.
start() {
  ZENTAR_HOME="$GUIA_RAIZ/var/lib/zentar" nohup zentar-appserver --foreground \
    >>"$GUIA_RAIZ/diario.log" 2>&1 </dev/null &
  echo $! >"$GUIA_RAIZ/servidor.pid"
  for _ in $(seq 300); do
    grep -q escuchando "$GUIA_RAIZ/diario.log" && return 0
    kill -0 "$(cat "$GUIA_RAIZ/servidor.pid")" 2>/dev/null || break
    sleep 0.1
  done
  echo "zentar-appserver no arrancó: $(tail -5 "$GUIA_RAIZ/diario.log")" >&2
  return 1
}
stop() {
  [ -f "$GUIA_RAIZ/servidor.pid" ] || return 0
  pid=$(cat "$GUIA_RAIZ/servidor.pid")
  kill -TERM "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -f "$GUIA_RAIZ/servidor.pid"
}
case "$*" in
  "enable --now zentar-appserver" | "start zentar-appserver") start ;;
  "restart zentar-appserver") stop; : >"$GUIA_RAIZ/diario.log"; start ;;
  "stop zentar-appserver") stop ;;
  "enable zentar-appserver" | "status zentar-appserver") : ;;
  *) echo "systemctl de la prueba: no conoce «$*»" >&2; exit 1 ;;
esac
''',
    "journalctl": '#!/usr/bin/env bash\ncat "$GUIA_RAIZ/diario.log"\n',
}


def run_variant(variant):
    scratch = tempfile.mkdtemp(prefix=f"guia-servidor-{variant}.")
    port = free_port()
    pghost = os.environ.get("PGHOST", "")
    env = dict(os.environ)
    for k in ("ZENTAR_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "DISPLAY", "SUDO_USER"):
        env.pop(k, None)
    shims = os.path.join(scratch, "shims")
    os.makedirs(shims)
    for name, text in SHIMS.items():
        path = os.path.join(shims, name)
        open(path, "w").write(text)
        os.chmod(path, 0o755)
    env.update(GUIA_RAIZ=scratch, PATH=f"{shims}:{bin_dir}:{env['PATH']}",
               ZENTAR_APPSERVER_INI=os.path.join(scratch, "etc/zentar/appserver.ini"),
               PG_SUPERUSER=os.environ.get("PGUSER", "postgres"), QT_QPA_PLATFORM="offscreen")
    # What the package installs: the conffile, and the server's installation (mode 700).
    os.makedirs(os.path.join(scratch, "etc/zentar"))
    conffile = env["ZENTAR_APPSERVER_INI"]
    shutil.copy(os.path.join(source, "packaging/appserver.ini"), conffile)
    os.makedirs(os.path.join(scratch, "var/lib/zentar"), mode=0o700)
    set_key(conffile, "RED", "Puerto", str(port))
    for folder in ("srv", "tmp"):
        os.makedirs(os.path.join(scratch, folder))

    def substitute(text, on_server):
        if on_server:
            text = re.sub(r"(?<![\w.~/])/tmp/", "\0TMP\0", text)
        text = text.replace("/var/lib/zentar", f"{scratch}/var/lib/zentar")
        text = text.replace("/etc/zentar", f"{scratch}/etc/zentar")
        text = text.replace("/var/run/postgresql", pghost)
        text = text.replace("srv-nomina:7211", f"127.0.0.1:{port}")
        return text.replace("\0TMP\0", f"{scratch}/tmp/")

    ran = 0
    typed_all, printed = [], ""
    try:
        for line, tags, options, language, text in blocks():
            if "ajustes" in tags:
                if (tags - {"ajustes"}) and variant not in tags:
                    continue
                section = None
                for l in text.split("\n"):
                    if re.fullmatch(r"\[\w+\]", l.strip()):
                        section = l.strip()[1:-1]
                    elif "=" in l:
                        key, _, value = l.partition("=")
                        if section == "POSTGRESQL" and key == "Servidor" and value == "localhost":
                            value = pghost
                        set_key(conffile, section, key.strip(), value.strip())
                ran += 1
                continue
            if variant not in tags:
                continue
            if language != "sh":
                fail(f"07-servidor.md:{line}: un bloque que se ejecuta es de sh, no de {language}")
            clerk = options.get("puesto")
            block_env = dict(env)
            if clerk:
                cwd = os.path.join(scratch, "puestos", clerk)
                os.makedirs(cwd, exist_ok=True)
                # The certificate the administrator brought to the desktop.
                shutil.copy(os.path.join(scratch, "tmp/zentar-appserver.crt"), cwd)
                block_env["HOME"] = cwd
            else:
                cwd = os.path.join(scratch, "srv")
            script = substitute(text, not clerk)
            typed = options.get("entrada", "").split()
            typed_all += typed
            r = run_at_terminal(script, cwd, block_env, typed)
            printed += r.stdout + r.stderr
            if r.returncode != 0:
                journal = os.path.join(scratch, "diario.log")
                fail(f"[{variant}] 07-servidor.md:{line}: una orden del bloque ya no funciona "
                     f"(salida {r.returncode}):\n{text}\n--- salida:\n{r.stdout}\n--- errores:\n"
                     f"{r.stderr}\n--- diario del servidor:\n"
                     f"{open(journal).read() if os.path.exists(journal) else ''}")
            ran += 1
        for clerk, listing in (("ana", "ingresos-3.txt"), ("luis", "ingresos-1.txt")):
            path = os.path.join(scratch, "puestos", clerk, listing)
            if not os.path.exists(path) or os.path.getsize(path) == 0:
                fail(f"[{variant}] el listado de {clerk} ({listing}) no se escribió")
        # No password reaches the server's log or what the programs printed: the clerks' as
        # typed, nor the server role's on PostgreSQL.
        secrets = set(typed_all)
        key = os.path.join(scratch, "var/lib/zentar/Version/pg-servidor.clave")
        if os.path.exists(key):
            secrets.add(open(key).read().strip())
        journal = open(os.path.join(scratch, "diario.log")).read()
        for secret in secrets:
            if secret in journal or secret in printed:
                fail(f"[{variant}] una contraseña llegó al registro del servidor o a la pantalla")
        print(f"check-servidor: {variant}: {ran} bloques del capítulo, bien")
    finally:
        # The server this run started ends before its folder goes.
        pid_file = os.path.join(scratch, "servidor.pid")
        if os.path.exists(pid_file):
            try:
                pid = int(open(pid_file).read())
                os.kill(pid, signal.SIGTERM)
                for _ in range(400):
                    os.kill(pid, 0)
                    time.sleep(0.1)
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        shutil.rmtree(scratch, ignore_errors=True)


if sys.argv[1] == "--roto":
    text = open(os.path.join(sys.argv[3], "docs/guia/07-servidor.md"), encoding="utf-8").read()
    breakages = [("dar-empresa ana 3\n", "dar-empresa ana 4\n"),
                 ("Credencial=Mayo.2025", "Credencial=Junio.2025"),
                 ("```sh\nsudo systemctl enable --now zentar-appserver\n```", "```sh\n```")]
    with tempfile.TemporaryDirectory() as d:
        for old, new in breakages:
            if old not in text:
                fail(f"el capítulo ya no trae «{old.strip()}»: actualice --roto")
            copy = os.path.join(d, "07-servidor.md")
            open(copy, "w", encoding="utf-8").write(text.replace(old, new, 1))
            r = subprocess.run([sys.executable, os.path.abspath(__file__), sys.argv[2],
                                sys.argv[3], "sqlite"], env=dict(os.environ, GUIA_CAPITULO=copy),
                               capture_output=True, text=True)
            if r.returncode == 0 or "ya no funciona" not in r.stderr:
                fail(f"con «{new.strip()}» en lugar de «{old.strip()}» la prueba no falló:\n"
                     f"{r.stdout}{r.stderr}")
    print(f"check-servidor: --roto: las {len(breakages)} guías rotas fallan")
    sys.exit(0)
if os.environ.get("GUIA_PG_INTERNA") == "1":
    run_variant("pg")
    sys.exit(0)
for variant in variants:
    if variant == "sqlite":
        run_variant("sqlite")
    else:
        r = subprocess.run(["bash", os.path.join(source, "scripts/pg-private.sh"), sys.executable,
                            os.path.abspath(__file__), bin_dir, source],
                           env=dict(os.environ, GUIA_PG_INTERNA="1"))
        if r.returncode != 0:
            sys.exit(r.returncode)
