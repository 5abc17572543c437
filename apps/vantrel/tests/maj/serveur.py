#!/usr/bin/python3
"""Loopback HTTPS server for the updater's tests.

Serves the files of --racine; logs each request line to --journal; writes its port to --port.
Paths with a leading mode segment change how a file is answered:
  an empty file         204, no content
  /morceaux/N/<file>    the file in chunks of N bytes, Content-Length announced
  /fragmente/<file>     chunked transfer encoding, no Content-Length
  /annonce/N/<file>     Content-Length N, then the file
  /lent/<file>          headers, then nothing
  /vers/<url-encoded>   302 to that address
  /statut/N/...         status N
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


class Gestionnaire(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def journaliser(self):
        with self.server.verrou, open(self.server.journal, "a") as j:
            j.write(self.requestline + "\n")

    def fichier(self, parties):
        chemin = os.path.join(self.server.racine, *parties)
        with open(chemin, "rb") as f:
            return f.read()

    def do_GET(self):
        self.journaliser()
        parties = [urllib.parse.unquote(p) for p in self.path.split("?")[0].split("/") if p]
        try:
            mode = parties[0] if parties else ""
            if mode == "statut":
                self.send_response(int(parties[1]))
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "vers":
                self.send_response(302)
                self.send_header("Location", parties[1])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif mode == "morceaux":
                n = int(parties[1])
                corps = self.fichier(parties[2:])
                self.send_response(200)
                self.send_header("Content-Length", str(len(corps)))
                self.end_headers()
                for i in range(0, len(corps), n):
                    self.wfile.write(corps[i:i + n])
                    self.wfile.flush()
                    time.sleep(0.15)
            elif mode == "fragmente":
                corps = self.fichier(parties[1:])
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                taille = 1000 if len(corps) < 100000 else 65536
                for i in range(0, len(corps), taille):
                    morceau = corps[i:i + taille]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(morceau), morceau))
                    self.wfile.flush()
                    if taille == 1000:
                        time.sleep(0.05)
                self.wfile.write(b"0\r\n\r\n")
            elif mode == "annonce":
                corps = self.fichier(parties[2:])
                self.send_response(200)
                self.send_header("Content-Length", parties[1])
                self.end_headers()
                self.wfile.write(corps)
                self.close_connection = True
            elif mode == "lent":
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.flush()
                time.sleep(30)
            else:
                corps = self.fichier(parties)
                self.send_response(200 if corps else 204)
                self.send_header("Content-Length", str(len(corps)))
                self.end_headers()
                self.wfile.write(corps)
        except (FileNotFoundError, IndexError, ValueError):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--racine", required=True)
    p.add_argument("--journal", required=True)
    p.add_argument("--port", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--cle", required=True)
    a = p.parse_args()
    serveur = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gestionnaire)
    serveur.daemon_threads = True
    serveur.racine = a.racine
    serveur.journal = a.journal
    serveur.verrou = threading.Lock()
    contexte = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    contexte.load_cert_chain(a.cert, a.cle)
    serveur.socket = contexte.wrap_socket(serveur.socket, server_side=True)
    open(a.journal, "w").close()
    with open(a.port + ".tmp", "w") as f:
        f.write(str(serveur.server_address[1]))
    os.rename(a.port + ".tmp", a.port)
    serveur.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
