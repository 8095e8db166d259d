// A static file server for the player on 127.0.0.1 only: serves web/ (the
// player at /web/player/) and examples/ of the repository, nothing else,
// with the MIME types that module scripts and WebAssembly need.
//   node web/serve.mjs [PORT]     (0: any free port; the URL is printed)
import { createReadStream, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.cjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.wav': 'audio/wav', '.qel': 'application/octet-stream',
  '.txt': 'text/plain; charset=utf-8',
};

export const repositoryRoot = fileURLToPath(new URL('..', import.meta.url));

const SERVED = ['web', 'examples'];

export function serve(port = 8000, root = repositoryRoot) {
  const server = createServer((request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    } catch {
      response.writeHead(400).end('bad request');
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    // Nothing outside the served directory, whatever the path says.
    const inside = SERVED.some((folder) => file.startsWith(normalize(join(root, folder) + sep)));
    if (!inside || request.method !== 'GET') {
      response.writeHead(404).end('not found');
      return;
    }
    let size;
    try {
      const info = statSync(file);
      if (!info.isFile()) throw new Error('not a file');
      size = info.size;
    } catch {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream',
      'Content-Length': size, 'Cache-Control': 'no-store' });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(server)));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === normalize(process.argv[1])) {
  const server = await serve(Number(process.argv[2] ?? 8000));
  console.log(`zorvik player: http://127.0.0.1:${server.address().port}/web/player/  (Ctrl-C ends)`);
}
