// A tunnel of the test's own between the browser and the program, which the test cuts and opens
// again: an address that goes quiet for a while, the program still running behind it.
import net from 'node:net';

/** Forwards `host:port` to the program on 127.0.0.1:`port`; `cut()` ends every connection and stops listening. */
export async function tunnel(host, port) {
  const sockets = new Set();
  let server = null;
  const open = () => new Promise((done, fail) => {
    server = net.createServer((client) => {
      const program = net.connect(port, '127.0.0.1');
      const end = () => {
        client.destroy();
        program.destroy();
        sockets.delete(client);
        sockets.delete(program);
      };
      for (const socket of [client, program]) {
        sockets.add(socket);
        socket.on('error', end);
        socket.on('close', end);
      }
      client.pipe(program);
      program.pipe(client);
    });
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const cut = () => new Promise((done) => {
    server.close(() => done());
    for (const socket of sockets) socket.destroy();
  });
  await open();
  return { open, cut };
}
