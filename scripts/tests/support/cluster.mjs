// run-cluster.sh for the cluster tests: started on free loopback ports in a folder of the test's own,
// reached through nginx over HTTPS (HTTP/2) or straight at a host, its processes found by their settings.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import http2 from 'node:http2';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const runCluster = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'run-cluster.sh');

/** A run of ports free on loopback. */
async function freePorts(count) {
  const free = (port) => new Promise((resolve) => {
    const server = net.createServer().once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
  for (;;) {
    // Below Linux's ephemeral ports (32768 and up), which other tests' connections take meanwhile.
    const base = 20000 + Math.floor(Math.random() * 12000);
    const run = Array.from({ length: count }, (_, index) => base + index);
    if ((await Promise.all(run.map(free))).every(Boolean)) return run;
  }
}

/**
 * A cluster of `hosts` hosts in a new folder, not started yet. `settings` are keys of the site's
 * configuration written before the first start (run-cluster.sh keeps a configuration it finds and adds
 * only the database's keys and the browsers' key).
 */
export async function makeCluster({ hosts = 2, settings = {} } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'cluster-test-'));
  // The Firebird server runs as its own user, inside.
  fs.chmodSync(folder, 0o755);
  const run = await freePorts(2 * hosts + 2);
  const ports = { nginx: run[0], hosts: run.slice(1, 1 + hosts), metrics: run.slice(1 + hosts, 1 + 2 * hosts),
    firebird: run[1 + 2 * hosts] };
  if (Object.keys(settings).length) {
    fs.mkdirSync(path.join(folder, 'site'));
    fs.writeFileSync(path.join(folder, 'site/syst_conf_control.ini'), ['[Config]', 'Usuario=SYSDBA',
      ...Object.entries(settings).map(([key, value]) => `${key}=${value}`), ''].join('\n'), { mode: 0o600 });
  }
  const cluster = { folder, ports, hosts, url: null, child: null, exited: null };
  let output = '';
  /** What run-cluster.sh and its hosts printed since the last start. */
  cluster.output = () => output;

  /** Starts run-cluster.sh; resolves once it prints its address. */
  cluster.start = () => {
    const child = spawn('bash', [runCluster], {
      env: { ...process.env, NO_BUILD: '1', HOSTS: String(hosts), CLUSTER_DIR: folder, ADMIN_PASSWORD: 'admin123',
        PORT: String(ports.nginx), FIRST_HOST_PORT: String(ports.hosts[0]),
        FIRST_METRICS_PORT: String(ports.metrics[0]), FIREBIRD_PORT: String(ports.firebird) },
      stdio: ['ignore', 'pipe', 'pipe']
    });
    cluster.child = child;
    cluster.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    output = '';
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('the cluster did not start:\n' + output)), 90000);
      child.stderr.on('data', (chunk) => { output += chunk; });
      child.stdout.on('data', (chunk) => {
        output += chunk;
        const match = output.match(/^Site em (https:\/\/\S+)$/m);
        if (match) {
          clearTimeout(timer);
          cluster.url = match[1];
          resolve(cluster);
        }
      });
      cluster.exited.then(({ code }) => {
        clearTimeout(timer);
        reject(new Error(`run-cluster.sh exited ${code}:\n${output}`));
      });
    });
  };

  /** SIGTERM to run-cluster.sh; resolves once it has exited. */
  cluster.stop = async () => {
    if (!cluster.child || cluster.child.exitCode !== null) return;
    cluster.child.kill('SIGTERM');
    await cluster.exited;
  };

  /** Stops it and removes its folder. */
  cluster.remove = async () => {
    await cluster.stop();
    fs.rmSync(folder, { recursive: true, force: true });
  };

  cluster.certificate = () => fs.readFileSync(path.join(folder, 'nginx/tls/certificate.pem'));

  /** GET through nginx over HTTP/2, the certificate checked against the one run-cluster.sh made. */
  cluster.get = (address, headers = {}) => {
    const url = new URL(address, cluster.url);
    return new Promise((resolve, reject) => {
      const session = http2.connect(url.origin, { ca: cluster.certificate() });
      session.once('error', reject);
      const request = session.request({ ':path': url.pathname + url.search, ...headers });
      let body = '';
      let answer;
      request.on('response', (received) => { answer = received; });
      request.setEncoding('utf8');
      request.on('data', (chunk) => { body += chunk; });
      request.on('end', () => {
        resolve({ status: answer[':status'], headers: answer, body, protocol: session.alpnProtocol });
        session.close();
      });
      request.once('error', reject);
      request.end();
    });
  };

  /** GET straight from the host on that port, past nginx. */
  cluster.getFromHost = (port, address) => new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: address }, (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, body }));
    }).once('error', reject);
  });

  /** A new visitor through nginx: the start page, then its session's page with the browser's cookie. */
  cluster.newSession = async () => {
    const start = await cluster.get('/certificacao/');
    assert.equal(start.status, 200, start.body);
    assert.equal(start.protocol, 'h2');
    const cookie = [start.headers['set-cookie']].flat().find((line) => line.startsWith('wf_navegador='));
    assert.match(cookie, /; Secure/, 'the cookie of a site behind HTTPS is Secure');
    const address = start.body.match(/href="(\/certificacao\/s\/[^"]+)"/)[1];
    const page = await cluster.get(address, { cookie: cookie.split(';')[0] });
    return { id: address.slice('/certificacao/s/'.length), page };
  };

  /** The pid of the host of that node, if it runs. */
  cluster.hostPid = (node) => {
    const hostSettings = path.join(folder, `etc/host-${node}.conf`);
    const pid = fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name)).find((name) => {
      try {
        return fs.readFileSync(`/proc/${name}/cmdline`, 'latin1').split('\0').includes(hostSettings);
      } catch {
        return false;
      }
    });
    return pid && Number(pid);
  };

  /** The processes whose command line, working folder or environment mention the cluster's folder. */
  cluster.processes = () => {
    const found = [];
    for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
      try {
        const seen = [fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1'), fs.readFileSync(`/proc/${pid}/environ`, 'latin1'),
          fs.readlinkSync(`/proc/${pid}/cwd`)];
        if (seen.some((text) => text.includes(folder))) found.push(`${pid}: ${seen[0].replace(/\0/g, ' ')}`);
      } catch {
        // Gone meanwhile, or a kernel thread.
      }
    }
    return found;
  };

  /** Runs statements on the cluster's database through its Firebird server (isql-fb); returns the output. */
  cluster.sql = (statements) => execFileSync('isql-fb', ['-q', '-b', '-ch', 'UTF8', '-user', 'SYSDBA',
    cluster.databaseLocation()], { input: statements + '\ncommit;\n', env: { ...process.env, ISC_PASSWORD: cluster.databasePassword() } })
    .toString();
  cluster.databaseLocation = () => `localhost/${ports.firebird}:${path.join(folder, 'firebird/certificacao.fdb')}`;
  cluster.databasePassword = () => fs.readFileSync(path.join(folder, 'firebird/sysdba.password'), 'utf8').trim();

  return cluster;
}
