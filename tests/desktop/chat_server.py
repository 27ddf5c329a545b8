"""A scripted chat-completions endpoint on loopback for the desktop tests: every streamed request
is answered with REWRITE in three deltas, and every request body is recorded."""
import http.server
import json
import threading

REWRITE = "You are a senior editor. Rewrite the draft into a clear, structured prompt."


class ChatServer:
    """Answers every streamed chat completion with REWRITE in three deltas and records the bodies."""

    def __init__(self):
        self.bodies = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode("utf-8", "replace")
                outer.bodies.append(body)
                try:
                    streamed = json.loads(body).get("stream", False)
                except ValueError:
                    streamed = False
                if not streamed:
                    payload = json.dumps({"choices": [{"index": 0, "message": {"role": "assistant", "content": "ok"}}]})
                    self._send("application/json", payload.encode())
                    return
                words = REWRITE.split(" ")
                thirds = [" ".join(words[:4]) + " ", " ".join(words[4:9]) + " ", " ".join(words[9:])]
                events = "".join("data: " + json.dumps({"choices": [{"index": 0, "delta": {"content": t}}]}) + "\n\n"
                                 for t in thirds) + "data: [DONE]\n\n"
                self._send("text/event-stream", events.encode())

            def _send(self, content_type, data):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def base_url(self):
        return f"http://127.0.0.1:{self.port}/v1"
