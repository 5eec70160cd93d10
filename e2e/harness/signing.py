"""Authenticode-signed copies of a library or program, made at test time with
a self-made certificate: Wine checks the signer's name but no chain."""
import subprocess


def certificate(common_name, workdir, tag=""):
    """A new key and self-made code-signing certificate for `common_name`;
    `tag` tells apart two certificates of one name."""
    workdir.mkdir(parents=True, exist_ok=True)
    slug = ("".join(c if c.isalnum() else "_" for c in common_name) or "empty") + tag
    key, cert = workdir / f"{slug}.key", workdir / f"{slug}.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "7",
                    "-keyout", str(key), "-out", str(cert), "-subj", f"/CN={common_name}",
                    "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True)
    return key, cert


def sign_with(source, target, key, cert):
    target.unlink(missing_ok=True)
    subprocess.run(["osslsigncode", "sign", "-certs", str(cert), "-key", str(key),
                    "-in", str(source), "-out", str(target)], check=True, capture_output=True)


def sign(source, target, common_name, workdir):
    sign_with(source, target, *certificate(common_name, workdir))
