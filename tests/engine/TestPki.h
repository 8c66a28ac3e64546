#pragma once
// A private CA and a certificate for 127.0.0.1 signed by it, made with the
// openssl tool for the TLS tests (scripted server and real peers alike).
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct TestPki {
    TestPki()
    {
        const QString d = dir.path();
        QFile ext(d + "/ext.cnf");
        if (!ext.open(QIODevice::WriteOnly))
            return;
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
        ext.close();
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        // The order matters: first a self-signed CA, then a server key and CSR, then the CA signs
        // the CSR with ext.cnf. Each step reads files the step before it wrote, and `&&` stops at
        // the first failure. Every key is a P-256 EC key without a passphrase.
        ok = openssl(QStringList{"req", "-x509"} + ec
                     + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Brevora Test CA",
                                   "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                   "keyUsage=critical,keyCertSign,cRLSign"})
            && openssl(QStringList{"req"} + ec
                       + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
            && openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"});
        if (!ok)
            return;
        caFile = d + "/ca.pem";
        certFile = d + "/server.pem";
        keyFile = d + "/server.key";
        certificate = QSslCertificate::fromPath(certFile).value(0);
        QFile keyData(keyFile);
        keyData.open(QIODevice::ReadOnly);
        // The key is parsed as EC because the server key was made with prime256v1.
        key = QSslKey(keyData.readAll(), QSsl::Ec);
        ok = !certificate.isNull() && !key.isNull();
    }

    QTemporaryDir dir;
    bool ok = false;
    QString caFile, certFile, keyFile; ///< PEM files
    QSslCertificate certificate;
    QSslKey key;

private:
    // The working directory is `dir`, so the relative file names in the arguments resolve there.
    // Returns true only if openssl exits normally with code 0 within 20 seconds.
    bool openssl(const QStringList& args)
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};
