"""The account service (server/) for the end-to-end suite: started from its
TypeScript source with its test control plug-in on, its data in a temporary
folder, its engine pool on the optimised qv-invoke (QV_INVOKE)."""
import json
import os
import shutil
import subprocess
import tempfile
import threading
import urllib.request

READY_PREFIX = "Quorvane account service listening on "
REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


class AccountService:
    def __init__(self, log_path, timeout=60):
        self.data_dir = tempfile.mkdtemp(prefix="qv-e2e-service-")
        env = dict(os.environ, QV_DATA_DIR=self.data_dir, QV_PORT="0", QV_TEST_CONTROL="1",
                   QV_ENGINE_WORKERS="1", QV_LOG_LEVEL="warn")
        env.setdefault("QV_INVOKE", os.path.join(REPO, "build", "release", "qv-invoke"))
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(["node", "--import", "tsx", "src/main.ts"], cwd=os.path.join(REPO, "server"),
                                     env=env, stdout=subprocess.PIPE, stderr=self.log)
        ready = threading.Event()
        self.url = None

        def read():
            # Keeps reading to the end, so mail printed by the service never fills the pipe.
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace")
                self.log.write(raw)
                if self.url is None and line.startswith(READY_PREFIX):
                    self.url = line[len(READY_PREFIX):].split()[0]
                    ready.set()
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        ready.wait(timeout)
        if self.url is None:
            self.close()
            raise RuntimeError("the account service did not start (see its log)")

    def control(self, name, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"{self.url}/_test/{name}", data=data, method="GET" if body is None else "POST",
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as resp:
            return json.loads(resp.read())["data"]

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()
        shutil.rmtree(self.data_dir, ignore_errors=True)
