"""Authenticode-signed copies of a library, made at test time with a
self-made certificate: Wine checks the signer's name but no chain."""
import subprocess


def sign(source, target, common_name, workdir):
    workdir.mkdir(parents=True, exist_ok=True)
    slug = "".join(c if c.isalnum() else "_" for c in common_name) or "empty"
    key, cert = workdir / f"{slug}.key", workdir / f"{slug}.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "7",
                    "-keyout", str(key), "-out", str(cert), "-subj", f"/CN={common_name}",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    target.unlink(missing_ok=True)
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key),
                    "-in", str(source), "-out", str(target)], check=True, capture_output=True)
